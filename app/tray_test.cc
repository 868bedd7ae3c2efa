#include "app/tray.h"

#include <gtest/gtest.h>

#include "app/monitoring.h"
#include "app/testing/shell_fixture.h"
#include "vantle/runtime/monitor_status.h"

namespace selk::app {
namespace {

using testing::ShellFixture;

vantle::VantleConfig complete_config() {
  vantle::VantleConfig c;
  c.setup_complete = true;
  c.intention = "Write the report.";
  c.cadence.screen_check = false;
  return c;
}

// The tray as a person reads it: the three lines and which of the changing items are enabled.
std::vector<std::string> tray_rows(ShellFixture& f) {
  std::vector<std::string> rows = {f.item("status").text, f.item("judge").text, f.item("garden").text};
  std::string enabled;
  for (const char* id : {"pause15", "pause60", "resume", "sync", "quit"}) {
    if (f.item(id).enabled) enabled += std::string(enabled.empty() ? "" : " ") + id;
  }
  rows.push_back(enabled);
  return rows;
}

TEST(TrayRefreshTest, LinesAndItemsOverTheRuntime) {
  {
    ShellFixture f;  // set-up not finished
    f.attach_tray();
    refresh_pause_answer(*f.shell);
    refresh_tray(*f.app, *f.shell);
    EXPECT_EQ(tray_rows(f),
              (std::vector<std::string>{"Setup not finished", "Judge: decision model not set up",
                                        "Not connected to a household", "quit"}));
  }
  ShellFixture f(complete_config());
  f.attach_tray();
  refresh_tray(*f.app, *f.shell);
  EXPECT_EQ(tray_rows(f)[0], "Not monitoring");
  ASSERT_TRUE(start_monitoring(f.app, f.shell).ok());
  refresh_pause_answer(*f.shell);
  refresh_tray(*f.app, *f.shell);
  // The loop may already have made its first pass, which notes the fake sensor's missing focus.
  EXPECT_TRUE(tray_rows(f)[0] == "Monitoring" || tray_rows(f)[0] == "Monitoring \u00b7 focus: no focus")
      << tray_rows(f)[0];
  EXPECT_EQ(tray_rows(f)[3], "pause15 pause60 quit");

  // The fake clock starts at 22:13:20 UTC; the local offset is zero.
  f.runtime->pause_monitor(60);
  refresh_tray(*f.app, *f.shell);
  EXPECT_EQ(tray_rows(f)[0], "Paused until 11:13 pm");
  EXPECT_EQ(tray_rows(f)[3], "resume quit");
  f.runtime->pause_monitor(std::nullopt);
  refresh_tray(*f.app, *f.shell);
  EXPECT_EQ(tray_rows(f)[0], "Paused");
  f.runtime->resume_monitor();

  f.gate->refusal = "locked: unlock settings first";
  refresh_pause_answer(*f.shell);
  refresh_tray(*f.app, *f.shell);
  EXPECT_EQ(tray_rows(f)[3], "quit") << "a closed gate disables pausing";

  f.runtime->stop_monitor();  // the loop would overwrite what is showing
  f.runtime->monitor_state()->update_status(
      [](vantle::MonitorStatus& s) { s.showing = vantle::InterventionCover{"Off task"}; });
  refresh_tray(*f.app, *f.shell);
  EXPECT_EQ(tray_rows(f)[0], "Not monitoring");
  EXPECT_EQ(tray_rows(f)[3], "") << "no quitting while a cover shows";
}

TEST(TrayMenuTest, PauseAndResumeFromTheTray) {
  ShellFixture f(complete_config());
  f.attach_tray();
  pause_from_tray(*f.app, *f.shell, 15);
  EXPECT_EQ(f.runtime->monitor_status().paused_until_ms, f.clock.now_ms() + 15 * 60'000);
  on_tray_menu_event(f.app, f.shell, "resume");
  EXPECT_FALSE(f.runtime->monitor_status().paused);

  f.gate->refusal = "locked: unlock settings first";
  on_tray_menu_event(f.app, f.shell, "pause60");
  EXPECT_FALSE(f.runtime->monitor_status().paused);
  f.open = false;
  on_tray_menu_event(f.app, f.shell, "pause15");
  on_tray_menu_event(f.app, f.shell, "settings");
  on_tray_menu_event(f.app, f.shell, "status");  // an information line does nothing
  EXPECT_EQ(f.app->journal.lines(), (std::vector<std::string>{R"(emit vantle://navigate "/monitor")",
                                                              R"(emit vantle://navigate "/monitor")",
                                                              R"(emit vantle://navigate "/settings")"}));
}

// Runs the quit flow; the exit code, or none when the app stays.
std::optional<int> quit(ShellFixture& f) {
  try {
    on_tray_menu_event(f.app, f.shell, "quit");
  } catch (int code) {
    return code;
  }
  return std::nullopt;
}

TEST(QuitTest, TheQuitFlow) {
  struct Case {
    const char* what;
    bool open;
    std::optional<std::string> gate_refusal;
    bool guardian;
    std::optional<std::string> guardian_refusal;
    std::optional<int> exit_code;
    std::vector<std::string> journal;
  };
  const Case cases[] = {
      {"no runtime", false, std::nullopt, true, std::nullopt, 0, {}},
      {"a refused ticket",
       true,
       "locked: unlock settings first",
       true,
       std::nullopt,
       std::nullopt,
       {R"(emit vantle://navigate "/settings/access")"}},
      {"an accepted planned stop", true, std::nullopt, true, std::nullopt, 0, {}},
      {"a refused planned stop",
       true,
       std::nullopt,
       true,
       "the guardian is not answering",
       std::nullopt,
       {"log selk: the guardian refused the planned stop (the guardian is not answering); staying open",
        R"(emit vantle://navigate "/settings/access")"}},
      {"no guardian", true, std::nullopt, false, std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    ShellFixture f(complete_config());
    ASSERT_TRUE(start_monitoring(f.app, f.shell).ok());
    f.open = c.open;
    f.gate->refusal = c.gate_refusal;
    auto guardian = std::make_shared<testing::ScriptedGuardian>();
    guardian->refusal = c.guardian_refusal;
    if (c.guardian) f.shell->guardian = [guardian] { return guardian; };
    EXPECT_EQ(quit(f), c.exit_code) << c.what;
    // The monitor runs meanwhile: its own reports may come in before the quit, and are not the quit's.
    std::vector<std::string> lines;
    for (const std::string& line : f.app->journal.lines()) {
      if (line.rfind("emit monitor://", 0) != 0) lines.push_back(line);
    }
    EXPECT_EQ(lines, c.journal) << c.what;
    if (c.open) {
      EXPECT_EQ(f.runtime->monitor_running(), !c.exit_code)
          << c.what << ": the monitor stops only when the app ends";
    }
    if (c.open && !c.gate_refusal && c.guardian) {
      EXPECT_EQ(guardian->planned_until, (std::vector<std::int64_t>{f.clock.now_ms() + 1'800'000})) << c.what;
    }
  }
}

TEST(QuitTest, NothingHappensWhileAnInterventionShows) {
  ShellFixture f(complete_config());
  f.runtime->monitor_state()->update_status([](vantle::MonitorStatus& s) {
    s.showing = vantle::InterventionLock{"Break", 0};
  });
  EXPECT_EQ(quit(f), std::nullopt);
  EXPECT_TRUE(f.gate->actions().empty()) << "not even a ticket is asked for";
}

}  // namespace
}  // namespace selk::app
