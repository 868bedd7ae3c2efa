#include "app/commands/model_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "app/testing/fake_framework.h"
#include "base/mutex.h"
#include "base/testing/fake_clock.h"
#include "base/testing/fake_transport.h"
#include "base/testing/temp_dir.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/store/testing/store_support.h"

namespace selk::app {
namespace {

namespace json = base::json;
using inference::DeciderProvider;

inference::ByokConfig stored_llm() {
  inference::ByokConfig llm;
  llm.provider = "custom";
  llm.model = "m1";
  llm.api_key = "sk-stored";
  llm.endpoint = "https://llm.example/v1";
  llm.output = inference::OutputStyle::kTools;
  llm.memory = inference::Memory::kChat;
  return llm;
}

// A runtime on stored settings, the model commands on it with recorded install steps.
struct ModelCommandsFixture {
  explicit ModelCommandsFixture(const vantle::VantleConfig& config) {
    {
      vantle::VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    vantle::VantleOptions vo;
    vantle::VantleServices services = vantle::testing_support::inert_vantle_services();
    vo.clock = &clock;
    vo.protection = &protection;
    services.local_models.ensure_local_models = [this](const std::string&,
                                                       const std::string& model) -> base::Status {
      note("ensure " + model);
      return base::ok_status();
    };
    v = vantle::Vantle::open(dir.path(), std::move(services), std::move(vo));
    ModelCommandOptions o;
    o.transport = transport;
    o.check_image_model = [this](const std::string&) -> base::Status {
      note("check image");
      if (image_missing) return base::Error("missing");
      return base::ok_status();
    };
    o.download_image_model = [this](const std::string&, const std::atomic<bool>& cancel) -> base::Status {
      note("download image");
      if (wait_for_cancel) {
        for (int k = 0; k < 4000 && !cancel.load(); ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (cancel.load()) return base::Error(std::string(vantle::kNuvelDownloadCancelled));
      }
      return base::ok_status();
    };
    o.install_nuvel_model = [this](const vantle::NuvelCatalogEntry& e, const std::string&,
                                   const vantle::NuvelProgress& progress,
                                   const std::atomic<bool>& cancel) -> base::Status {
      note("install " + e.id);
      if (hold_install) hold_install->get_future().wait();
      if (wait_for_cancel) {
        for (int k = 0; k < 4000 && !cancel.load(); ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (cancel.load()) return base::Error(std::string(vantle::kNuvelDownloadCancelled));
      }
      progress(600, 1000);
      progress(1000, 1000);
      return base::ok_status();
    };
    o.ensure_loaded = [this](const std::string&, const std::string& model) -> base::Status {
      note("load " + model);
      return base::ok_status();
    };
    vantle::NuvelCatalogEntry entry;
    entry.id = "nuvel-1.5-2b";
    o.catalog.entries = {entry};
    CommandContext context;
    context.runtime = [this] { return v; };
    add_model_commands(bodies, context, std::move(o));
  }
  base::Result<json::Value> call(std::string_view name, std::vector<ArgValue> args) {
    const std::size_t id = *match_command(name);
    CommandCall c{id, name, std::move(args), app};
    return bodies[id](c);
  }
  std::vector<std::string> emitted() { return app->journal.lines(); }
  void note(std::string step) {
    base::MutexLock l(steps_mu);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> steps() {
    base::MutexLock l(steps_mu);
    return steps_;
  }

  base::testing::TempDir dir;
  vantle::testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<base::http::FakeTransport> transport = std::make_shared<base::http::FakeTransport>();
  std::shared_ptr<vantle::Vantle> v;
  CommandBodies bodies;
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
  base::Mutex steps_mu;  // an install may run on another thread
  std::vector<std::string> steps_ GUARDED_BY(steps_mu);
  bool image_missing = false;
  std::promise<void>* hold_install = nullptr;
  bool wait_for_cancel = false;  // the downloads run until they are cancelled (bounded)
};

vantle::VantleConfig local(std::string model) {
  vantle::VantleConfig c;
  c.intention = "Finish the chapter.";
  c.decider.provider = DeciderProvider::kLocal;
  c.decider.model = std::move(model);
  return c;
}

vantle::VantleConfig paired(vantle::VantleConfig c, bool delivered) {
  c.seat = vantle::SeatConfig{"https://h.example", "seat", "token", "Home"};
  c.cloud_policy = vantle::CloudPolicyMeta{};
  c.cloud_policy->decider_delivered = delivered;
  return c;
}

TEST(ModelCommandsTest, DecideTestIsTheRuntimesAndNeedsIt) {
  ModelCommandsFixture f(local("swiftformer-xs-v1"));
  base::Result<json::Value> got = f.call("decide_test", {std::monostate{}});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->find("ok")->as_bool(), true);
  EXPECT_EQ(f.steps(), std::vector<std::string>{"ensure swiftformer-xs-v1"});

  CommandBodies none;
  CommandContext closed_context;
  closed_context.runtime = [] { return std::shared_ptr<vantle::Vantle>(); };
  add_model_commands(none, closed_context);
  CommandCall c{*match_command("decide_test"), "decide_test", {std::monostate{}}, nullptr};
  base::Result<json::Value> closed = none[c.id](c);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(), "the Vantle is not open yet");
}

TEST(ModelCommandsTest, ByokTestTakesTheStoredKeyOnlyForTheSameProviderAndOrigin) {
  vantle::VantleConfig c;
  c.llm = stored_llm();
  ModelCommandsFixture f(c);
  f.transport->set_handler([](const base::http::Request&, const base::http::ExchangeLimits&) {
    base::http::Response r;
    r.status = 200;
    r.body = R"({"choices":[{"message":{"content":"a picture of a dog"}}]})";
    return base::Result<base::http::Response>(r);
  });
  auto given = [](std::string provider, std::string endpoint) {
    inference::ByokConfig g;
    g.provider = std::move(provider);
    g.model = "m1";
    g.endpoint = std::move(endpoint);
    return json::to_value(g);
  };
  base::Result<json::Value> same = f.call("byok_test", {given("custom", "https://llm.example/v2")});
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_FALSE(same->find("ok")->as_bool()) << "a failed test is a result";
  std::vector<base::http::Request> sent = f.transport->requests();
  ASSERT_EQ(sent.size(), 1u);
  bool stored_key = false;
  for (const base::http::Header& h : sent[0].headers) {
    if (h.name == "authorization") stored_key = h.value == "Bearer sk-stored";
  }
  const bool tools = sent[0].body.find("\"tools\"") != std::string::npos;
  EXPECT_TRUE(stored_key);
  EXPECT_TRUE(tools) << "the stored answer style wins";

  base::Result<json::Value> other_origin =
      f.call("byok_test", {given("custom", "https://elsewhere.example/v1")});
  ASSERT_TRUE(other_origin.ok());
  bool keyless = true;
  sent = f.transport->requests();
  for (const base::http::Header& h : sent.back().headers) {
    if (h.name == "authorization" && h.value.find("sk-stored") != std::string::npos) keyless = false;
  }
  EXPECT_TRUE(keyless) << "the stored key does not follow to another origin";

  base::Result<json::Value> other_provider = f.call("byok_test", {given("openai", "")});
  ASSERT_FALSE(other_provider.ok());
  EXPECT_NE(other_provider.error().message().find("requires an API key"), std::string::npos)
      << other_provider.error().message();
}

TEST(ModelCommandsTest, ThePromptPreview) {
  vantle::VantleConfig c;
  c.intention = "Finish the chapter.";
  c.decider = {DeciderProvider::kCustom, "m", "https://d.example/v1", "k", true};
  const std::string alone = judge_prompt_preview_text(c, 1'700'000'000'000);
  EXPECT_EQ(alone.rfind("=== DECISION MODEL REQUEST (every check) ===\n{\n  \"", 0), 0u) << alone;
  EXPECT_EQ(alone.find("=== LLM"), std::string::npos);
  EXPECT_NE(alone.find("\"screenshots\": []"), std::string::npos) << "no screenshots";
  EXPECT_EQ(alone.find("data:image"), std::string::npos);
  EXPECT_NE(alone.find("weather.example.com"), std::string::npos);

  c.llm = stored_llm();
  c.llm_mode = vantle::LlmMode::kUnsure;
  const std::string both = judge_prompt_preview_text(c, 1'700'000'000'000);
  EXPECT_EQ(
      both.rfind(
          alone +
              "\n\n=== LLM (custom \xC2\xB7 m1) \xE2\x80\x94 asked when the decision model is unsure ===\n",
          0),
      0u);
  EXPECT_GT(both.size(), alone.size() + 100);
}

TEST(ModelCommandsTest, InstallChoosesTheModelByPairing) {
  struct Case {
    const char* name;
    vantle::VantleConfig config;
    std::optional<std::string> model;
    std::optional<std::string> error;
    std::vector<std::string> steps;
  } cases[] = {
      {"unpaired, no model: the classifier",
       local("nuvel-1.5-2b"),
       std::nullopt,
       std::nullopt,
       {"download image"}},
      {"unpaired, unknown model", local("nuvel-1.5-2b"), "nuvel-9", std::string(kChooseSupportedModel), {}},
      {"paired, no model",
       paired(local("nuvel-1.5-2b"), true),
       std::nullopt,
       std::string(kChooseOnDeviceInPortal),
       {}},
      {"paired, the classifier",
       paired(local("nuvel-1.5-2b"), true),
       "swiftformer-xs-v1",
       std::string(kChooseOnDeviceInPortal),
       {}},
      {"paired, not chosen by the household",
       paired(local("nuvel-1.5-2b"), false),
       "nuvel-1.5-2b",
       std::string(kChooseOnDeviceInPortal),
       {}},
      {"paired, chosen",
       paired(local("nuvel-1.5-2b"), true),
       "nuvel-1.5-2b",
       std::nullopt,
       {"check image", "install nuvel-1.5-2b", "load nuvel-1.5-2b"}},
  };
  for (const Case& c : cases) {
    ModelCommandsFixture f(c.config);
    std::vector<ArgValue> args{std::monostate{}};
    if (c.model) args[0] = *c.model;
    base::Result<json::Value> got = f.call("install_local_model", args);
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      EXPECT_TRUE(got->is_null()) << c.name;
    }
    EXPECT_EQ(f.steps(), c.steps) << c.name;
  }
}

TEST(ModelCommandsTest, InstallFetchesAMissingClassifierReportsProgressAndReloadsForTheNamedModel) {
  ModelCommandsFixture f(local("nuvel-1.5-2b"));
  f.image_missing = true;
  const vantle::JudgeHandle before = f.v->judge();
  ASSERT_TRUE(f.call("install_local_model", {std::string("nuvel-1.5-2b")}).ok());
  EXPECT_EQ(f.steps(), (std::vector<std::string>{"check image", "download image", "install nuvel-1.5-2b",
                                                 "load nuvel-1.5-2b"}));
  EXPECT_EQ(f.emitted(),
            (std::vector<std::string>{
                R"(emit local-model://progress {"done":600,"model":"nuvel-1.5-2b","total":1000})",
                R"(emit local-model://progress {"done":1000,"model":"nuvel-1.5-2b","total":1000})"}));
  EXPECT_NE(f.v->judge(), before) << "the named local decider is rebuilt";

  // The classifier alone, while the settings name a decision model: no reload, no progress.
  const vantle::JudgeHandle kept = f.v->judge();
  ASSERT_TRUE(f.call("install_local_model", {std::monostate{}}).ok());
  EXPECT_EQ(f.v->judge(), kept);
  EXPECT_EQ(f.emitted().size(), 2u);
}

TEST(ModelCommandsTest, ACancelEndsTheDownloadUnderWayOnly) {
  struct Case {
    const char* model;
    bool image_missing;
    const char* step;  // the download the cancel meets
  } cases[] = {
      {"nuvel-1.5-2b", false, "install nuvel-1.5-2b"},
      {"swiftformer-xs-v1", false, "download image"},
      {"nuvel-1.5-2b", true, "download image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ModelCommandsFixture f(local("swiftformer-xs-v1"));
    EXPECT_TRUE(f.call("cancel_local_model_install", {}).ok()) << "nothing runs: nothing to cancel";
    f.image_missing = c.image_missing;
    f.wait_for_cancel = true;
    std::future<base::Result<json::Value>> install =
        std::async(std::launch::async, [&] { return f.call("install_local_model", {std::string(c.model)}); });
    for (int k = 0; k < 2000; ++k) {
      const std::vector<std::string> steps = f.steps();
      if (std::find(steps.begin(), steps.end(), c.step) != steps.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(f.call("cancel_local_model_install", {}).ok());
    base::Result<json::Value> cancelled = install.get();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().message(), "The download was cancelled.");
    f.wait_for_cancel = false;
    EXPECT_TRUE(f.call("install_local_model", {std::string(c.model)}).ok())
        << "the next download starts clear";
  }
}

TEST(ModelCommandsTest, ASecondInstallIsRefusedAtOnceWhileOneRuns) {
  ModelCommandsFixture f(local("swiftformer-xs-v1"));
  std::promise<void> release;
  f.hold_install = &release;
  std::future<base::Result<json::Value>> first = std::async(
      std::launch::async, [&] { return f.call("install_local_model", {std::string("nuvel-1.5-2b")}); });
  for (int k = 0; k < 2000; ++k) {
    {
      // The first install has reached its download.
      const std::vector<std::string> steps = f.steps();
      if (std::find(steps.begin(), steps.end(), "install nuvel-1.5-2b") != steps.end()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  base::Result<json::Value> second = f.call("install_local_model", {std::string("swiftformer-xs-v1")});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), kDownloadRunning);
  release.set_value();
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(f.call("install_local_model", {std::string("swiftformer-xs-v1")}).ok())
      << "the guard is free again";
}

}  // namespace
}  // namespace selk::app
