#include "app/monitoring.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(AppSinkTest, TheTrayFollowsPauseHoldAndLastErrorOnly) {
  ShellFixture f(complete_config());
  f.attach_tray();
  AppSink sink(f.app, f.shell);
  struct Row {
    const char* what;
    std::function<void(vantle::MonitorStatus&)> change;
    bool refreshes;
  };
  vantle::MonitorStatus status;
  const Row rows[] = {
      {"the first status after a start", [](vantle::MonitorStatus&) {}, false},
      {"an error appears", [](vantle::MonitorStatus& s) { s.last_error = "the screen went away"; }, true},
      {"the same error again", [](vantle::MonitorStatus& s) { s.last_error = "the screen went away"; },
       false},
      {"only the ticks change", [](vantle::MonitorStatus& s) { s.ticks = 40, s.running = true; }, false},
      {"another error", [](vantle::MonitorStatus& s) { s.last_error = "the screen went away!"; }, true},
      {"the error goes", [](vantle::MonitorStatus& s) { s.last_error.reset(); }, true},
      {"paused", [](vantle::MonitorStatus& s) { s.paused = true; }, true},
      {"holding", [](vantle::MonitorStatus& s) { s.holding = true; }, true},
      {"nothing new", [](vantle::MonitorStatus&) {}, false},
  };
  for (const Row& row : rows) {
    row.change(status);
    f.mark_stale();
    sink.state_changed(status);
    EXPECT_EQ(f.refreshed(), row.refreshes) << row.what;
  }
}

TEST(AppSinkTest, EveryInterventionEmitsAndRefreshesAndASignalOnlyEmits) {
  ShellFixture f(complete_config());
  f.attach_tray();
  AppSink sink(f.app, f.shell);
  f.mark_stale();
  sink.signal(base::json::Object{{"frame", "skipped"}});
  EXPECT_FALSE(f.refreshed());
  for (const char* kind : {"verdict", "hold", "release_hold"}) {
    f.mark_stale();
    sink.intervention(base::json::Object{{"kind", kind}});
    EXPECT_TRUE(f.refreshed()) << kind;
  }
  EXPECT_EQ(f.app->journal.lines(),
            (std::vector<std::string>{R"(emit monitor://signal {"frame":"skipped"})",
                                      R"(emit monitor://intervention {"kind":"verdict"})",
                                      R"(emit monitor://intervention {"kind":"hold"})",
                                      R"(emit monitor://intervention {"kind":"release_hold"})"}));
}

TEST(AppSinkTest, AGateThatBlocksDelaysNoIntervention) {
  ShellFixture f(complete_config());
  f.attach_tray();
  ASSERT_TRUE(start_monitoring(f.app, f.shell).ok());
  f.gate->hold();
  std::thread asker([&] { refresh_pause_answer(*f.shell); });
  f.gate->wait_until_entered();
  // The tray's pause answer is being asked for and the gate does not answer: the monitor's report
  // still goes through, and refreshes the tray, at once.
  AppSink sink(f.app, f.shell);
  f.mark_stale();
  sink.intervention(base::json::Object{{"kind", "verdict"}});
  EXPECT_TRUE(f.refreshed());
  f.gate->release();
  asker.join();
}

TEST(StartMonitoringTest, NeedsTheRuntimeAndReplacesARunningMonitorKeepingItsPause) {
  ShellFixture f(complete_config());
  f.attach_tray();
  f.open = false;
  base::Status closed = start_monitoring(f.app, f.shell);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(), "the Vantle is not open yet");
  EXPECT_TRUE(f.enforcers.empty());

  f.open = true;
  f.mark_stale();
  ASSERT_TRUE(start_monitoring(f.app, f.shell).ok());
  EXPECT_TRUE(f.refreshed()) << "a start refreshes the tray";
  EXPECT_TRUE(f.runtime->monitor_running());
  f.runtime->pause_monitor(std::nullopt);
  ASSERT_TRUE(start_monitoring(f.app, f.shell).ok());
  EXPECT_TRUE(f.runtime->monitor_running());
  EXPECT_EQ(f.enforcers.size(), 2u) << "each start builds a new device";
  EXPECT_TRUE(f.runtime->monitor_status().paused) << "the pause survives the restart";
}

TEST(BuildDeviceTest, KeystrokesFromTheSettingsAndTheProtectorFromTheLink) {
  vantle::VantleConfig c = complete_config();
  c.capture_keystrokes = true;
  ShellFixture f(c);
  f.open = false;
  vantle::Device closed = build_device(*f.shell);
  f.open = true;
  vantle::Device open = build_device(*f.shell);
  EXPECT_EQ(f.sensor_keystrokes, (std::vector<bool>{false, true}))
      << "no keystrokes before the runtime is open";
  EXPECT_EQ(open.protector->status().kind, "none") << "no guardian link: the protector of a PC without one";

  auto guardian = std::make_shared<testing::ScriptedGuardian>();
  f.shell->guardian = [guardian] { return guardian; };
  vantle::Device linked = build_device(*f.shell);
  EXPECT_NE(dynamic_cast<vantle::fakes::FakeProtector*>(linked.protector.get()), nullptr);
}

}  // namespace
}  // namespace selk::app
