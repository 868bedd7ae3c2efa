#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "base/testing/temp_dir.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using inference::DeciderConfig;
using inference::DeciderProvider;

const char* const kHarmless = R"({"answers":{"action":{"choice":"none","probabilities":{"none":0.98}}}})";

// The runtime on stored settings, its decider clients on a fake transport that answers every call
// with a harmless decision, its on-device check recorded and scripted.
struct DeciderTestFixture {
  explicit DeciderTestFixture(const VantleConfig& config) {
    transport->set_handler([](const base::http::Request& r, const base::http::ExchangeLimits&) {
      base::http::Response answer;
      answer.status = 200;
      answer.body = r.method == "GET" ? R"({"data":[]})" : kHarmless;
      return base::Result<base::http::Response>(answer);
    });
    VantleOptions options;
    VantleServices services = testing_support::inert_vantle_services();
    options.clock = &clock;
    options.protection = &protection;
    options.decider_clients = {transport, &clock, nullptr};
    services.local_models.ensure_local_models = [this](const std::string& dir,
                                                       const std::string& model) -> base::Status {
      checks.push_back(model);
      EXPECT_EQ(dir, this->dir.path());
      clock.advance_ms(37);
      if (local_error) return base::Error(*local_error);
      return base::ok_status();
    };
    {
      VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    vantle = Vantle::open(dir.path(), std::move(services), std::move(options));
  }
  // The authorization the decision request carried, or "" without one; "(none)" when nothing was sent.
  std::string sent_key() {
    for (const base::http::Request& r : transport->requests()) {
      if (r.method != "POST") continue;
      for (const base::http::Header& h : r.headers) {
        if (h.name == "authorization") return h.value;
      }
      return "";
    }
    return "(none)";
  }

  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<base::http::FakeTransport> transport = std::make_shared<base::http::FakeTransport>();
  std::vector<std::string> checks;
  std::optional<std::string> local_error;
  std::shared_ptr<Vantle> vantle;
};

VantleConfig stored_custom() {
  VantleConfig c;
  c.decider = {DeciderProvider::kCustom, "m", "https://d.example/v1", "sk-stored", true};
  return c;
}

TEST(TestDeciderTest, WhichKeyAndWhichDeciderAreTested) {
  struct Case {
    const char* name;
    VantleConfig stored;
    std::optional<DeciderConfig> given;
    std::string key;  // the authorization sent; "(none)": no request
    std::optional<std::string> error;
  } cases[] = {
      {"nothing given: the stored decider", stored_custom(), std::nullopt, "Bearer sk-stored", std::nullopt},
      {"a blank key, same provider and origin", stored_custom(),
       DeciderConfig{DeciderProvider::kCustom, "m2", "https://d.example/v2", "  ", true}, "Bearer sk-stored",
       std::nullopt},
      {"a key of its own", stored_custom(),
       DeciderConfig{DeciderProvider::kCustom, "m", "https://d.example/v1", "sk-new", true}, "Bearer sk-new",
       std::nullopt},
      {"a blank key, another origin", stored_custom(),
       DeciderConfig{DeciderProvider::kCustom, "m", "https://elsewhere.example/v1", "", true}, "(none)",
       "the decider is not configured: the decider has no API key"},
      {"a blank key, another provider", stored_custom(),
       DeciderConfig{DeciderProvider::kSorvane, "sorvane-1.1-decision", "https://d.example/v1", "", true},
       "(none)", "the decider is not configured: the decider has no API key"},
  };
  for (const Case& c : cases) {
    DeciderTestFixture f(c.stored);
    json::Value answer = f.vantle->test_decider(c.given);
    EXPECT_EQ(f.sent_key(), c.key) << c.name;
    if (c.error) {
      EXPECT_EQ(answer,
                (json::Value(json::Object{{"ok", false}, {"error", *c.error}, {"code", "unconfigured"}})))
          << c.name << ": " << json::to_compact_text(answer);
    } else {
      EXPECT_EQ(answer.find("via")->as_string(), "direct") << c.name;
      EXPECT_TRUE(answer.find("ok")->as_bool()) << c.name << ": " << json::to_compact_text(answer);
    }
    EXPECT_TRUE(f.checks.empty()) << c.name;
  }
}

TEST(TestDeciderTest, AHouseholdThatRelaysTheDeciderIsTestedWhateverIsGiven) {
  VantleConfig paired = stored_custom();
  paired.seat = SeatConfig{"https://house.example", "seat-1", "tok-1", "Home"};
  paired.cloud_policy = CloudPolicyMeta{};
  DeciderTestFixture f(paired);
  f.transport->set_handler([](const base::http::Request&, const base::http::ExchangeLimits&) {
    base::http::Response answer;
    answer.status = 200;
    answer.body = std::string(R"({"status":"success","value":{"status":200,"body":)") +
                  json::to_compact_text(json::Value(std::string(kHarmless))) + "}}";
    return base::Result<base::http::Response>(answer);
  });
  json::Value answer =
      f.vantle->test_decider(DeciderConfig{DeciderProvider::kLocal, "swiftformer-xs-v1", "", "", true});
  EXPECT_EQ(answer.find("via")->as_string(), "selk") << json::to_compact_text(answer);
  EXPECT_EQ(answer.find("provider")->as_string(), "selk");
  ASSERT_FALSE(f.transport->requests().empty());
  EXPECT_EQ(f.transport->requests()[0].url, "https://house.example/api/action");
  EXPECT_EQ(f.transport->requests()[0].body.find("sk-stored"), std::string::npos)
      << "the person's key stays home";
  EXPECT_TRUE(f.checks.empty());

  // Without a credential the relay's client cannot be built.
  paired.seat->device_token = " ";
  DeciderTestFixture unpaired(paired);
  EXPECT_EQ(unpaired.vantle->test_decider(std::nullopt),
            (json::Value(json::Object{
                {"ok", false},
                {"error", "the decider is not configured: this device is not connected to a household"},
                {"code", "unconfigured"}})));
}

TEST(TestDeciderTest, TheOnDeviceModelsAreCheckedAndTimed) {
  VantleConfig local;
  local.decider = {DeciderProvider::kLocal, "nuvel-1.5-2b", "", "", true};
  DeciderTestFixture f(local);
  EXPECT_EQ(f.vantle->test_decider(DeciderConfig{DeciderProvider::kLocal, "swiftformer-xs-v1", "", "", true}),
            (json::Value(json::Object{{"ok", true}, {"latency_ms", 37}})));
  EXPECT_EQ(f.vantle->test_decider(std::nullopt),
            (json::Value(json::Object{{"ok", true}, {"latency_ms", 37}})));
  EXPECT_EQ(f.checks, (std::vector<std::string>{"swiftformer-xs-v1", "nuvel-1.5-2b"}));

  f.local_error = "Model verification failed. Resume the download in Settings \xE2\x86\x92 Decision model.";
  EXPECT_EQ(
      f.vantle->test_decider(std::nullopt),
      (json::Value(json::Object{{"ok", false}, {"error", *f.local_error}, {"code", "local_unavailable"}})));
  EXPECT_EQ(f.sent_key(), "(none)");
}

}  // namespace
}  // namespace selk::vantle
