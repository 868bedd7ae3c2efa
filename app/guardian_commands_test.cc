#include "app/guardian_commands.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "vantle/guardian_client/testing/fake_guardian.h"
#include "vantle/store/testing/store_support.h"

namespace selk::app {
namespace {

namespace json = base::json;
using vantle::Applied;
using vantle::ProtectionReport;

// A runtime whose gate is open (no way to unlock is set) or closed (delayed access only), and the
// guardian commands on it with the guardian link given by the test.
struct GuardianCommandsFixture {
  explicit GuardianCommandsFixture(bool gate_open) {
    vantle::VantleConfig config;
    config.setup_complete = true;
    config.intention = "Finish the chapter.";
    config.access.password_enabled = false;
    config.access.delayed_enabled = !gate_open;
    {
      vantle::VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    vantle::VantleOptions vo;
    vo.protection = &protection;
    v = vantle::Vantle::open(dir.path(), std::move(vo));
    CommandContext context;
    context.runtime = [this] { return v; };
    context.guardian = [this] { return client; };
    add_guardian_commands(bodies, context);
  }
  base::Result<json::Value> call(std::string_view name, std::vector<ArgValue> args = {}) {
    const std::size_t id = *match_command(name);
    CommandCall c{id, name, std::move(args), nullptr};
    return bodies[id](c);
  }

  base::testing::TempDir dir;
  vantle::testing_support::ReversingProtection protection;
  std::shared_ptr<vantle::Vantle> v;
  std::shared_ptr<vantle::GuardianClient> client;
  CommandBodies bodies;
};

TEST(GuardianCommandsTest, WithoutAGuardian) {
  GuardianCommandsFixture f(/*gate_open=*/true);
  EXPECT_EQ(*f.call("lockdown_status"), json::Value(json::Object{{"available", false},
                                                                 {"on", false},
                                                                 {"ready", false},
                                                                 {"reason", kLockdownNeedsGuardian},
                                                                 {"needs_password", false}}));
  base::Result<json::Value> apply = f.call("lockdown_apply", {std::string("pw")});
  ASSERT_FALSE(apply.ok());
  EXPECT_EQ(apply.error().message(), kLockdownNeedsGuardian);
  base::Result<json::Value> off = f.call("lockdown_off", {std::string("pw")});
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error().message(), kLockdownNeedsGuardian);
  EXPECT_EQ(*f.call("watchdog_status"), json::Value(json::Object{{"feature_compiled", false}, {"running", false}}));
  base::Result<json::Value> install = f.call("watchdog_install");
  ASSERT_FALSE(install.ok());
  EXPECT_EQ(install.error().message(), kRelaunchAgentMacOnly);
  base::Result<json::Value> uninstall = f.call("watchdog_uninstall");
  ASSERT_TRUE(uninstall.ok()) << uninstall.error().message();
  EXPECT_TRUE(uninstall->is_null());
}

TEST(GuardianCommandsTest, AClosedGateSpeaksBeforeTheMissingGuardian) {
  GuardianCommandsFixture f(/*gate_open=*/false);
  for (const char* name : {"lockdown_off", "watchdog_uninstall"}) {
    std::vector<ArgValue> args;
    if (std::string_view(name) == "lockdown_off") args.emplace_back(std::string("pw"));
    base::Result<json::Value> got = f.call(name, args);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error().message().rfind("locked: ", 0), 0u) << name << ": " << got.error().message();
  }
}

TEST(GuardianCommandsTest, ReportsBecomeResults) {
  auto report = [](std::vector<vantle::AppliedItem> items) { return ProtectionReport{0, std::move(items)}; };
  struct Case {
    const char* name;
    ProtectionReport report;
    std::optional<std::string> error;
  } cases[] = {
      {"all done", report({{"lockdown.admin_transfer", Applied::kOn, ""}, {"lockdown.ready", Applied::kOff, "x"}}),
       std::nullopt},
      {"a failed step, undone",
       report({{"a", Applied::kOn, ""}, {"b", Applied::kFailed, "The account could not be changed."},
               {"c", Applied::kFailed, "second"}, {"lockdown.rolled_back", Applied::kOff, ""}}),
       std::string("The account could not be changed.") + std::string(kStepsUndone)},
      {"a failed step, not undone", report({{"b", Applied::kFailed, "The account could not be changed."}}),
       "The account could not be changed."},
  };
  for (const Case& c : cases) {
    base::Result<json::Value> got = lockdown_result(c.report);
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(got.ok()) << c.name;
      EXPECT_EQ(json::to_compact_text(*got), R"({"ok":true,"steps":["lockdown.admin_transfer","lockdown.ready"]})");
    }
  }

  struct Status {
    const char* name;
    ProtectionReport report;
    const char* value;
  } statuses[] = {
      {"on and ready", report({{"lockdown.admin_transfer", Applied::kOn, ""}, {"lockdown.ready", Applied::kOn, "ok"}}),
       R"({"available":true,"needs_password":false,"on":true,"ready":true,"reason":null})"},
      {"not ready: its detail", report({{"lockdown.ready", Applied::kFailed, "Sign in as an administrator."},
                                        {"lockdown.ready", Applied::kOn, ""}}),
       R"({"available":true,"needs_password":false,"on":false,"ready":false,"reason":"Sign in as an administrator."})"},
      {"no ready item", report({{"lockdown.admin_transfer", Applied::kOff, ""}}),
       R"({"available":true,"needs_password":false,"on":false,"ready":false,"reason":null})"},
  };
  for (const Status& s : statuses) EXPECT_EQ(json::to_compact_text(lockdown_status_value(s.report)), s.value) << s.name;
}

TEST(GuardianCommandsTest, TheLockdownRequestsOverTheLink) {
  GuardianCommandsFixture f(/*gate_open=*/true);
  base::testing::TempDir pipe_dir;
  const std::string endpoint = vantle::testing::test_endpoint(pipe_dir.path());
  vantle::testing::FakeGuardian guardian(endpoint, [](uint64_t id, const json::Value& msg) -> std::optional<std::string> {
    const std::string kind = msg.find("kind")->as_string();
    if (kind == "hello") return vantle::testing::FakeGuardian::welcome(id);
    if (kind == "lockdown" && msg.find("step")->as_string() == "status") {
      return vantle::testing::FakeGuardian::line(
          id, R"({"kind":"report","report":{"version":0,"items":[{"id":"lockdown.admin_transfer","state":"on"}]}})");
    }
    if (kind == "lockdown") {
      return vantle::testing::FakeGuardian::line(
          id, R"({"kind":"report","report":{"version":0,"items":[{"id":"lockdown.admin_transfer","state":"off"}]}})");
    }
    return vantle::testing::FakeGuardian::line(id, R"({"kind":"ok"})");
  });
  f.client = vantle::GuardianClient::spawn(
      endpoint, "0.1.0", [](const std::string&, const base::Result<base::PipePeerFacts>&) { return base::ok_status(); });

  base::Result<json::Value> status = f.call("lockdown_status");
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_TRUE(status->find("on")->as_bool());
  base::Result<json::Value> off = f.call("lockdown_off", {std::string("admin-pw")});
  ASSERT_TRUE(off.ok()) << off.error().message();
  EXPECT_EQ(json::to_compact_text(*off), R"({"ok":true,"steps":["lockdown.admin_transfer"]})");
  EXPECT_EQ(*f.call("watchdog_status"),
            json::Value(json::Object{{"feature_compiled", true}, {"running", true}, {"guardian", true}}));

  const std::vector<std::string> lines = guardian.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(R"("step":"status")"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("admin_password":"")"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(R"("step":"break_glass")"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(R"("admin_password":"admin-pw")"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(R"("action":"break_glass")"), std::string::npos) << "the gate's ticket goes along";
  f.client.reset();
}

}  // namespace
}  // namespace selk::app
