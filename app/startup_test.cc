#include "app/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/testing/fake_framework.h"

namespace selk::app {
namespace {

using testing::FakeApp;
using testing::FakeBuilder;
using testing::Journal;

class FakeRuntime : public ShellRuntime {
 public:
  FakeRuntime(Journal& journal, bool complete) : journal_(journal), complete_(complete) {}
  void set_app_version(std::string version) override { journal_.add("runtime version " + version); }
  base::Result<GuardianLinkStart> start_guardian_link() override { return link; }
  bool setup_complete() override { return complete_; }
  std::optional<std::string> settings_problem() override { return problem; }
  void start_seat_sync() override {
    journal_.add("runtime seat sync");
    std::lock_guard<std::mutex> lock(mu);
    synced = true;
    cv.notify_all();
  }
  base::Result<GuardianLinkStart> link =
      base::Error("no guardian at \\\\.\\pipe\\selk-guardian (not installed)");
  std::optional<std::string> problem;
  bool wait_synced() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return synced; });
  }

 private:
  Journal& journal_;
  bool complete_;
  std::mutex mu;
  std::condition_variable cv;
  bool synced = false;
};

struct Start {
  explicit Start(bool complete, base::Status monitoring = base::ok_status()) {
    reset_runtime_for_tests();
    hooks.open_runtime = [this, complete](const std::string& dir) {
      journal().add("runtime open " + dir);
      runtime = std::make_shared<FakeRuntime>(journal(), complete);
      return runtime;
    };
    hooks.start_monitoring = [this, monitoring](std::shared_ptr<App>) {
      journal().add("start monitoring");
      return monitoring;
    };
    hooks.log = [this](std::string_view line) { journal().add("log " + std::string(line)); };
    builder.prepare = [](FakeApp& app) { app.add_window("main"); };
  }
  ~Start() { reset_runtime_for_tests(); }
  Journal& journal() { return builder.app ? builder.app->journal : early; }

  Journal early;
  FakeBuilder builder;
  StartupHooks hooks;
  std::shared_ptr<FakeRuntime> runtime;
};

TEST(StartupTest, TheBuilderOrder) {
  Start s(true);
  ASSERT_EQ(run(s.builder, s.hooks), 0);
  // The bootstrap thread must be done before `s` goes: it would otherwise reach the next test's runtime.
  ASSERT_TRUE(s.runtime->wait_synced());
  EXPECT_EQ(s.builder.journal.lines(),
            (std::vector<std::string>{"plugin selk-sensing", "manage", "on_window_event", "setup",
                                      "invoke_handler", "run Selk Vantle"}));
  EXPECT_TRUE(s.builder.plugin_setup(*s.builder.app).ok());  // the plugin's own set-up does nothing
}

TEST(StartupTest, SetUpOrderAndTheWindowOnlyWhileSetUpIsIncomplete) {
  for (bool complete : {false, true}) {
    Start s(complete);
    ASSERT_EQ(run(s.builder, s.hooks), 0);
    ASSERT_TRUE(s.runtime->wait_synced());
    std::vector<std::string> expected = {
        "runtime open /home/person/.local/share/com.selk.vantle", "runtime version 1.0.3",
        "log selk: no guardian at \\\\.\\pipe\\selk-guardian (not installed); the local gate stays",
        "tray main \"Selk Vantle\" left-click-menu"};
    if (!complete) {
      expected.insert(expected.end(), {"window main show", "window main unminimize", "window main focus",
                                       "runtime seat sync"});
    } else {
      expected.insert(expected.end(), {"start monitoring", "runtime seat sync"});
    }
    EXPECT_EQ(s.builder.app->journal.lines(), expected) << "set-up complete: " << complete;
  }
}

TEST(StartupTest, BootstrapStartsTheMonitorOnlyAfterSetUpAndTheSeatSyncAlways) {
  struct Case {
    bool complete;
    base::Status monitoring;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {false, base::ok_status(), {"runtime seat sync"}},
      {true, base::ok_status(), {"start monitoring", "runtime seat sync"}},
      {true,
       base::Error("no screen to watch"),
       {"start monitoring", "log selk: monitor autostart failed: no screen to watch", "runtime seat sync"}},
  };
  for (const Case& c : cases) {
    Start s(c.complete, c.monitoring);
    auto app = std::make_shared<FakeApp>();
    s.builder.app = app;
    ASSERT_TRUE(setup_app(app, std::make_shared<StartupHooks>(s.hooks)).ok());
    ASSERT_TRUE(s.runtime->wait_synced());
    auto lines = app->journal.lines();
    lines.erase(lines.begin(), lines.begin() + 4);  // open, version, the link's line, tray
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(StartupTest, TheGuardianLinksOutcomeIsOneLine) {
  struct Case {
    base::Result<GuardianLinkStart> link;
    std::string line;
  };
  const Case cases[] = {
      {GuardianLinkStart{"/run/g.sock", true},
       "log selk: the guardian answers at /run/g.sock; the gate and the settings are its"},
      {GuardianLinkStart{"/run/g.sock", false},
       "log selk: the guardian is installed but not answering at /run/g.sock; nothing loosens until it does"},
      {base::Error("could not start the guardian link: no threads"),
       "log selk: could not start the guardian link: no threads; the local gate stays"},
  };
  for (const Case& c : cases) {
    Start s(false);
    s.hooks.open_runtime = [&s, &c](const std::string&) {
      s.runtime = std::make_shared<FakeRuntime>(s.journal(), false);
      s.runtime->link = c.link;
      return s.runtime;
    };
    auto app = std::make_shared<FakeApp>();
    s.builder.app = app;
    ASSERT_TRUE(setup_app(app, std::make_shared<StartupHooks>(s.hooks)).ok());
    ASSERT_TRUE(s.runtime->wait_synced());
    EXPECT_EQ(app->journal.lines().at(1), c.line);
  }
}

TEST(StartupTest, SettingsThatCouldNotBeReadAreSaidOnTheConsole) {
  Start s(false);
  s.hooks.open_runtime = [&s](const std::string&) {
    s.runtime = std::make_shared<FakeRuntime>(s.journal(), false);
    s.runtime->problem = "/d/vantle.json: not one JSON value";
    return s.runtime;
  };
  auto app = std::make_shared<FakeApp>();
  s.builder.app = app;
  ASSERT_TRUE(setup_app(app, std::make_shared<StartupHooks>(s.hooks)).ok());
  ASSERT_TRUE(s.runtime->wait_synced());
  EXPECT_EQ(
      app->journal.lines().at(1),
      "log selk: the settings could not be read (/d/vantle.json: not one JSON value); Selk starts from the "
      "defaults, and the file is kept as vantle.json.unreadable when the settings are next saved");
}

TEST(StartupTest, WithoutARuntimeTheBootstrapDoesNothing) {
  reset_runtime_for_tests();
  Start s(true);
  auto app = std::make_shared<FakeApp>();
  bootstrap_thread(app, s.hooks);
  EXPECT_TRUE(app->journal.lines().empty());
  EXPECT_TRUE(s.early.lines().empty());
}

TEST(StartupTest, AFailedSetUpStepEndsWithExitCode101) {
  {
    Start s(true);
    s.builder.prepare = [](FakeApp& app) { app.data_dir.reset(); };
    EXPECT_EQ(run(s.builder, s.hooks), kStartFailedExitCode);
    EXPECT_EQ(s.builder.app->journal.lines(),
              (std::vector<std::string>{"log error encountered during setup hook: no home folder"}));
  }
}

TEST(StartupTest, ATrayThatCannotBeMadeLeavesTheStartGoingOn) {
  Start s(true);
  s.builder.prepare = [](FakeApp& app) {
    app.tray_error = "cannot create the tray menu: Not enough memory. (os error 8)";
  };
  ASSERT_EQ(run(s.builder, s.hooks), 0);
  ASSERT_TRUE(s.runtime->wait_synced());
  EXPECT_EQ(s.builder.app->journal.lines(),
            (std::vector<std::string>{
                "runtime open /home/person/.local/share/com.selk.vantle", "runtime version 1.0.3",
                "log selk: no guardian at \\\\.\\pipe\\selk-guardian (not installed); the local gate stays",
                "tray main \"Selk Vantle\" left-click-menu",
                "log selk: the tray could not be made (cannot create the tray menu: Not enough memory. (os "
                "error 8)); "
                "the app goes on without it",
                "start monitoring", "runtime seat sync"}));
}

TEST(StartupTest, ClosingMainHidesItAndOtherWindowsAreLeftAlone) {
  Journal journal;
  testing::FakeWindow main("main", journal), other("about", journal);
  WindowEvent close{WindowEventKind::kCloseRequested};
  on_window_event(main, close);
  EXPECT_TRUE(close.prevent_close);
  WindowEvent other_close{WindowEventKind::kCloseRequested};
  on_window_event(other, other_close);
  EXPECT_FALSE(other_close.prevent_close);
  WindowEvent focus{WindowEventKind::kOther};
  on_window_event(main, focus);
  EXPECT_FALSE(focus.prevent_close);
  main.fail = true;  // an error from hiding is ignored; the close is still refused
  WindowEvent again{WindowEventKind::kCloseRequested};
  on_window_event(main, again);
  EXPECT_TRUE(again.prevent_close);
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"window main hide", "window main hide"}));
}

TEST(StartupTest, TheTrayHasItsThirteenEntriesAndKeepsEightHandles) {
  auto app = std::make_shared<FakeApp>();
  auto shell = std::make_shared<Shell>();
  shell->vantle = [] { return std::shared_ptr<vantle::Vantle>(); };
  ASSERT_TRUE(build_tray(app, shell).ok());
  TrayState* state = shell->tray.get();
  EXPECT_EQ(app->spec.id, "main");
  EXPECT_EQ(app->spec.tooltip, "Selk Vantle");
  EXPECT_TRUE(app->spec.menu_on_left_click);
  std::vector<std::string> rows;
  for (const MenuEntry& e : app->entries) {
    rows.push_back(e.is_separator() ? "---" : e.id + " | " + e.text + " | " + (e.enabled ? "on" : "off"));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "status | Starting\u2026 | off", "judge | Judge: \u2014 | off",
                      "garden | Not connected to a household | off", "---", "open | Open Selk Vantle | on",
                      "settings | Settings\u2026 | on", "---", "pause15 | Pause for 15 minutes | on",
                      "pause60 | Pause for 1 hour | on", "resume | Resume monitoring | off",
                      "sync | Check for updates now | off", "---", "quit | Quit Selk Vantle | on"}));
  std::lock_guard<std::mutex> lock(state->mu);
  ASSERT_TRUE(state->items.has_value());
  for (std::size_t i = 0; i < kTrayKeptItems.size(); ++i)
    EXPECT_EQ((*state->items)[i]->id(), kTrayKeptItems[i]);
}

TEST(StartupTest, ShowMainWindowEmitsTheRouteAlsoWithoutAWindow) {
  FakeApp with;
  with.add_window("main");
  show_main_window(with, std::string("/settings"));
  EXPECT_EQ(with.journal.lines(),
            (std::vector<std::string>{"window main show", "window main unminimize", "window main focus",
                                      "emit vantle://navigate \"/settings\""}));
  FakeApp without;
  show_main_window(without, std::string("/monitor"));
  show_main_window(without, std::nullopt);
  EXPECT_EQ(without.journal.lines(), (std::vector<std::string>{"emit vantle://navigate \"/monitor\""}));
}

TEST(StartupTest, TheConfiguration) {
  const AppConfig c = app_config("https://household.selk.invalid");
  EXPECT_EQ(c.product_name, "Selk Vantle");
  EXPECT_EQ(c.version, "1.0.3");
  EXPECT_EQ(c.identifier, "com.selk.vantle");
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].title, "Selk Vantle");
  EXPECT_EQ(c.windows[0].width * 10000 + c.windows[0].height, 1024u * 10000 + 720);
  EXPECT_EQ(c.windows[0].min_width * 10000 + c.windows[0].min_height, 380u * 10000 + 600);
  EXPECT_EQ(
      c.content_policy,
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data:; connect-src 'self' https://household.selk.invalid wss://household.selk.invalid; "
      "object-src 'none'; base-uri 'self'");
}

}  // namespace
}  // namespace selk::app
