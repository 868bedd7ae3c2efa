#include "app/commands/guardian_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/testing/fake_uninstall_launcher.h"
#include "base/testing/temp_dir.h"
#include "vantle/guardian_client/testing/fake_guardian.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/testing/inert_options.h"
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
    v = vantle::Vantle::open(dir.path(), vantle::testing_support::inert_vantle_services(), std::move(vo));
    CommandContext context;
    context.runtime = [this] { return v; };
    context.guardian = [this] { return client; };
    context.uninstall_launcher = [this]() -> UninstallLauncher& { return launcher; };
    context.code_signing = [this]() -> base::CodeSigning& { return signing; };
    context.now_ms = [] { return int64_t{1'700'000'000'000}; };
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
  testing::FakeLauncher launcher;
  testing::FakeSigning signing;
  CommandBodies bodies;

  void start_monitor() {
    vantle::Device device(std::make_unique<vantle::fakes::FakeSensor>(),
                          std::make_unique<vantle::fakes::FakeEnforcer>(),
                          std::make_unique<vantle::fakes::FakeProtector>());
    if (!v->start_monitor(std::move(device), std::make_shared<vantle::fakes::FakeSink>()).ok()) std::abort();
  }
};

// A guardian on the test's pipe that welcomes the link and answers `uninstall` with `answer`.
struct UninstallGuardian {
  explicit UninstallGuardian(GuardianCommandsFixture& f, std::string answer = R"({"kind":"ok"})")
      : endpoint(vantle::testing::test_endpoint(dir.path())),
        guardian(endpoint, [answer](uint64_t id, const json::Value& msg) -> std::optional<std::string> {
          if (msg.find("kind")->as_string() == "hello") return vantle::testing::FakeGuardian::welcome(id);
          return vantle::testing::FakeGuardian::line(id, answer);
        }) {
    f.client = vantle::GuardianClient::spawn(
        endpoint, "0.1.0",
        [](const std::string&, const base::Result<base::PipePeerFacts>&) { return base::ok_status(); });
  }
  base::testing::TempDir dir;
  std::string endpoint;
  vantle::testing::FakeGuardian guardian;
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
  EXPECT_EQ(*f.call("watchdog_status"),
            json::Value(json::Object{{"feature_compiled", false}, {"running", false}}));
  base::Result<json::Value> install = f.call("watchdog_install");
  ASSERT_FALSE(install.ok());
  EXPECT_EQ(install.error().message(), kRelaunchAgentMacOnly);
  base::Result<json::Value> uninstall = f.call("watchdog_uninstall");
  ASSERT_TRUE(uninstall.ok()) << uninstall.error().message();
  EXPECT_TRUE(uninstall->is_null());
}

TEST(GuardianCommandsTest, AClosedGateSpeaksBeforeTheMissingGuardian) {
  GuardianCommandsFixture f(/*gate_open=*/false);
  for (const char* name : {"lockdown_off", "watchdog_uninstall", "vantle_uninstall"}) {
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
      {"all done",
       report({{"lockdown.admin_transfer", Applied::kOn, ""}, {"lockdown.ready", Applied::kOff, "x"}}),
       std::nullopt},
      {"a failed step, undone",
       report({{"a", Applied::kOn, ""},
               {"b", Applied::kFailed, "The account could not be changed."},
               {"c", Applied::kFailed, "second"},
               {"lockdown.rolled_back", Applied::kOff, ""}}),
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
      EXPECT_EQ(json::to_compact_text(*got),
                R"({"ok":true,"steps":["lockdown.admin_transfer","lockdown.ready"]})");
    }
  }

  struct Status {
    const char* name;
    ProtectionReport report;
    const char* value;
  } statuses[] = {
      {"on and ready",
       report({{"lockdown.admin_transfer", Applied::kOn, ""}, {"lockdown.ready", Applied::kOn, "ok"}}),
       R"({"available":true,"needs_password":false,"on":true,"ready":true,"reason":null})"},
      {"not ready: its detail",
       report({{"lockdown.ready", Applied::kFailed, "Sign in as an administrator."},
               {"lockdown.ready", Applied::kOn, ""}}),
       R"({"available":true,"needs_password":false,"on":false,"ready":false,"reason":"Sign in as an administrator."})"},
      {"no ready item", report({{"lockdown.admin_transfer", Applied::kOff, ""}}),
       R"({"available":true,"needs_password":false,"on":false,"ready":false,"reason":null})"},
  };
  for (const Status& s : statuses)
    EXPECT_EQ(json::to_compact_text(lockdown_status_value(s.report)), s.value) << s.name;
}

TEST(GuardianCommandsTest, TheLockdownRequestsOverTheLink) {
  GuardianCommandsFixture f(/*gate_open=*/true);
  base::testing::TempDir pipe_dir;
  const std::string endpoint = vantle::testing::test_endpoint(pipe_dir.path());
  vantle::testing::FakeGuardian guardian(
      endpoint, [](uint64_t id, const json::Value& msg) -> std::optional<std::string> {
        const std::string kind = msg.find("kind")->as_string();
        if (kind == "hello") return vantle::testing::FakeGuardian::welcome(id);
        if (kind == "lockdown" && msg.find("step")->as_string() == "status") {
          return vantle::testing::FakeGuardian::line(
              id,
              R"({"kind":"report","report":{"version":0,"items":[{"id":"lockdown.admin_transfer","state":"on"}]}})");
        }
        if (kind == "lockdown") {
          return vantle::testing::FakeGuardian::line(
              id,
              R"({"kind":"report","report":{"version":0,"items":[{"id":"lockdown.admin_transfer","state":"off"}]}})");
        }
        return vantle::testing::FakeGuardian::line(id, R"({"kind":"ok"})");
      });
  f.client = vantle::GuardianClient::spawn(
      endpoint, "0.1.0",
      [](const std::string&, const base::Result<base::PipePeerFacts>&) { return base::ok_status(); });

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

TEST(GuardianCommandsTest, UninstallTakesTheFirstRoadThatApplies) {
  const std::string stopped =
      R"({"guardian":false,"next":")" + std::string(kUninstallStoppedNext) + R"(","removed":true})";
  {
    GuardianCommandsFixture f(/*gate_open=*/true);
    f.start_monitor();
    ASSERT_TRUE(base::write_file_atomically(f.launcher.uninstaller(), "MZ").ok());
    base::Result<json::Value> got = f.call("vantle_uninstall");
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(json::to_compact_text(*got), stopped) << "without a guardian nothing is started";
    EXPECT_TRUE(f.launcher.opened.empty());
    EXPECT_FALSE(f.v->monitor_running());
  }
  {
    GuardianCommandsFixture f(/*gate_open=*/true);
    UninstallGuardian g(f);
    f.start_monitor();
    ASSERT_TRUE(base::write_file_atomically(f.launcher.uninstaller(), "MZ").ok());
    base::Result<json::Value> got = f.call("vantle_uninstall");
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->find("next")->as_string(), kUninstallerStartedNext);
    EXPECT_TRUE(got->find("guardian")->as_bool());
    ASSERT_EQ(f.launcher.opened.size(), 1u);
    EXPECT_NE(f.launcher.opened[0].ticket_then.find(R"("action":"uninstall")"), std::string::npos);
    const std::vector<std::string> kinds = g.guardian.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "uninstall"), 0)
        << "the uninstaller presents the ticket itself";
    EXPECT_FALSE(f.v->monitor_running());
    f.client.reset();
  }
  {
    GuardianCommandsFixture f(/*gate_open=*/true);
    UninstallGuardian g(f);
    f.start_monitor();
    base::Result<json::Value> got = f.call("vantle_uninstall");
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->find("next")->as_string(), kGuardianRemovedNext);
    EXPECT_EQ(g.guardian.kinds().back(), "uninstall");
    EXPECT_NE(g.guardian.lines().back().find(R"("action":"uninstall")"), std::string::npos)
        << g.guardian.lines().back();
    EXPECT_FALSE(f.v->monitor_running());
    f.client.reset();
  }
}

TEST(GuardianCommandsTest, AFailedUninstallKeepsMonitoring) {
  struct Case {
    const char* name;
    bool uninstaller;
    int64_t shell_answer;
    std::string guardian_answer;
    std::string error;
  };
  const Case cases[] = {
      {"the shell refuses", true, 2, R"({"kind":"ok"})", "Windows did not start Selk's uninstaller (code 2)"},
      {"the guardian refuses", false, 42,
       R"({"kind":"error","code":"spent","message":"this ticket was already used"})",
       "this ticket was already used (spent)"},
  };
  for (const Case& c : cases) {
    GuardianCommandsFixture f(/*gate_open=*/true);
    UninstallGuardian g(f, c.guardian_answer);
    f.start_monitor();
    if (c.uninstaller) {
      ASSERT_TRUE(base::write_file_atomically(f.launcher.uninstaller(), "MZ").ok());
    }
    f.launcher.shell_answer = c.shell_answer;
    base::Result<json::Value> got = f.call("vantle_uninstall");
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
    EXPECT_TRUE(f.v->monitor_running()) << c.name;
    EXPECT_FALSE(base::path_exists(f.launcher.ticket_file(1'700'000'000'000))) << c.name;
    f.v->stop_monitor();
    f.client.reset();
  }
}

}  // namespace
}  // namespace selk::app
