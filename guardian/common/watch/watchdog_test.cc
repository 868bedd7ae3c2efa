#include "guardian/common/watch/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;
constexpr int64_t kSecond = 1'000;

// A watched state on a fake platform with alice signed in, driven tick by tick; the wall clock
// and the monotonic clock move together unless a test moves one alone.
struct Watched {
  base::testing::TempDir dir;
  testing::FakePlatform* platform = nullptr;
  GuardianState state;
  int64_t wall = kStart;
  int64_t mono = 50'000'000;

  Watched() {
    auto fake = std::make_unique<testing::FakePlatform>();
    platform = fake.get();
    GuardianPaths paths = guardian_paths(dir.path(), true);
    (void)base::create_directories(paths.state_dir);
    state = load_guardian_state(paths, std::move(fake), WatchdogConfig{}, kStart);
  }

  void tick() { watch_app(state, wall, mono); }
  // Ticks once a second for `ms`, then returns the offsets (from `from`) of the ticks that
  // relaunched the app and of those that started a shield.
  struct Seen {
    std::vector<int64_t> relaunches;
    std::vector<int64_t> shields;
  };
  Seen run_for(int64_t ms, int64_t from) {
    Seen seen;
    for (int64_t end = wall + ms; wall < end;) {
      wall += kSecond;
      mono += kSecond;
      const size_t before = platform->calls.size();
      tick();
      for (size_t i = before; i < platform->calls.size(); ++i) {
        if (platform->calls[i] == "launch_app") seen.relaunches.push_back((wall - from) / kSecond);
        if (platform->calls[i].rfind("launch_shield", 0) == 0)
          seen.shields.push_back((wall - from) / kSecond);
      }
    }
    return seen;
  }
  // What the app's heartbeat leaves in the watch (the handler does more, but not for the watchdog).
  void heartbeat() { state.watch.last_heartbeat_ms = wall; }

  std::vector<TamperEvent> events() const {
    return {state.tamper.recent_tamper.begin(), state.tamper.recent_tamper.end()};
  }
  std::vector<std::string> details() const {
    std::vector<std::string> out;
    for (const TamperEvent& e : state.tamper.recent_tamper) out.push_back(e.detail);
    return out;
  }
};

// The first tick sees alice as a console change, so the watch starts at it.
TEST(WatchAppTest, TheFirstTickSeesTheConsoleAndNothingElse) {
  Watched w;
  w.state.gate.settings.delayed_enabled = true;
  w.state.gate.delay = DelayRequest{kStart - 5'000, 7};
  w.state.gate_saved_ms = kStart - 3'600'000;
  w.wall = kStart + 400'000;  // far from the start time: still no absence or clock step
  ::testing::internal::CaptureStderr();
  w.tick();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" selk-guardian: console: alice (1)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("away"), std::string::npos) << log;
  EXPECT_TRUE(w.events().empty());
  EXPECT_EQ(w.state.gate.delay->elapsed_ms, 7);
  EXPECT_EQ(w.state.gate_saved_ms, kStart - 3'600'000);
  EXPECT_TRUE(w.state.watch.console_present);
  EXPECT_EQ(w.state.watch.absent_since_ms, w.wall);
  EXPECT_EQ(w.state.console, (ConsoleSession{"alice", 1}));
  // The same console on the next tick is no change.
  w.run_for(kSecond, w.wall);
  EXPECT_EQ(std::count(w.platform->calls.begin(), w.platform->calls.end(), "console_session"), 2);
  EXPECT_EQ(w.state.watch.absent_since_ms, w.wall - kSecond);
}

TEST(WatchAppTest, AnAppThatFallsSilentIsRelaunchedThenCoveredThenRelaunchedEveryMinute) {
  Watched w;
  w.tick();
  w.run_for(5 * kSecond, 0);
  w.heartbeat();
  const int64_t silent_from = w.wall;
  ::testing::internal::CaptureStderr();
  Watched::Seen seen = w.run_for(200 * kSecond, silent_from);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen.relaunches, (std::vector<int64_t>{10, 25, 40, 100, 160}));
  EXPECT_EQ(seen.shields, (std::vector<int64_t>{55}));
  EXPECT_EQ(w.platform->calls.back(), "shield_running");
  EXPECT_NE(std::find(w.platform->calls.begin(), w.platform->calls.end(),
                      "launch_shield:" + std::string(kWatchdogCoverText)),
            w.platform->calls.end());
  ASSERT_EQ(w.events().size(), 1u);
  EXPECT_EQ(w.events()[0], tamper_event(TamperKind::kAppStopped, silent_from + 10 * kSecond,
                                        "no heartbeat from the Vantle for 10 s", false));
  EXPECT_NE(log.find("tamper: app_stopped — no heartbeat from the Vantle for 10 s\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("relaunched the Vantle for alice (started selk-app)\n"), std::string::npos) << log;
  EXPECT_EQ(w.state.watch.relaunches, 5u);
  EXPECT_EQ(w.state.shield_shown, std::string(kWatchdogCoverText));
}

TEST(WatchAppTest, AnAppThatNeverChecksInGetsTheStartGrace) {
  Watched w;
  w.tick();
  const int64_t from = w.wall;
  Watched::Seen seen = w.run_for(59 * kSecond, from);
  EXPECT_TRUE(seen.relaunches.empty());
  EXPECT_TRUE(w.events().empty());
  seen = w.run_for(kSecond, from);
  EXPECT_EQ(seen.relaunches, (std::vector<int64_t>{60}));
  EXPECT_EQ(w.details(), (std::vector<std::string>{"the Vantle did not start in this session"}));
}

// Nothing in the system starts the app at sign-in (the product's setup program registers that): an
// app started that way that checks in within the start grace is no stop, however late in it.
TEST(WatchAppTest, AFirstHeartbeatWithinTheStartGraceRaisesNothing) {
  for (int64_t first : {int64_t{1}, int64_t{30}, int64_t{59}}) {
    Watched w;
    w.tick();
    const int64_t from = w.wall;
    Watched::Seen seen = w.run_for((first - 1) * kSecond, from);
    for (int beat = 0; beat < 60; ++beat) {
      Watched::Seen more = w.run_for(kSecond, from);
      seen.relaunches.insert(seen.relaunches.end(), more.relaunches.begin(), more.relaunches.end());
      w.heartbeat();
      more = w.run_for(kSecond, from);
      seen.relaunches.insert(seen.relaunches.end(), more.relaunches.begin(), more.relaunches.end());
    }
    EXPECT_TRUE(seen.relaunches.empty()) << "first heartbeat at " << first << " s";
    EXPECT_TRUE(w.events().empty()) << "first heartbeat at " << first << " s";
  }
}

struct StepCase {
  const char* name;
  int64_t wall_step;
  int64_t mono_step;
  bool absence_logged;
  std::optional<std::string> clock_detail;
  friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }
};

class WatchStepTest : public ::testing::TestWithParam<StepCase> {};

// Between two ticks of a running app (last heartbeat 8 s before the step).
TEST_P(WatchStepTest, OwnTimingAndClockJumps) {
  const StepCase& c = GetParam();
  Watched w;
  w.tick();
  w.heartbeat();
  w.run_for(8 * kSecond, 0);
  w.wall += c.wall_step;
  w.mono += c.mono_step;
  ::testing::internal::CaptureStderr();
  w.tick();
  const std::string log = ::testing::internal::GetCapturedStderr();
  const bool logged =
      log.find("the guardian was away for " + std::to_string(c.mono_step / 1000) +
               " s (sleep or a long operation): the Vantle gets its usual time to check in\n") !=
      std::string::npos;
  EXPECT_EQ(logged, c.absence_logged) << log;
  std::vector<TamperEvent> clock_events;
  for (const TamperEvent& e : w.events())
    if (e.kind == TamperKind::kClockChanged) clock_events.push_back(e);
  if (c.clock_detail) {
    EXPECT_EQ(
        clock_events,
        (std::vector<TamperEvent>{tamper_event(TamperKind::kClockChanged, w.wall, *c.clock_detail, false)}));
  } else {
    EXPECT_TRUE(clock_events.empty()) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WatchStepTest,
    ::testing::Values(StepCase{"Second", kSecond, kSecond, false, std::nullopt},
                      StepCase{"SleepOfThePc", 600'000, 600'000, true, std::nullopt},
                      StepCase{"BackFiveMinutes", kSecond - 300'000, kSecond, false,
                               "the clock moved -300 s against the monotonic clock"},
                      StepCase{"BackHundredSeconds", kSecond - 100'000, kSecond, false, std::nullopt},
                      StepCase{"ForwardJustOverTheSlack", 120'001 + kSecond, kSecond, false,
                               "the clock moved 120 s against the monotonic clock"},
                      StepCase{"ForwardAtTheSlack", 120'000 + kSecond, kSecond, false, std::nullopt},
                      // A monotonic clock that went back counts as no step: the wall moved 1 s.
                      StepCase{"MonotonicBack", kSecond, -5'000, false, std::nullopt},
                      StepCase{"WallStoodStillThroughAStall", 0, 200'000, true,
                               "the clock moved -200 s against the monotonic clock"}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(WatchAppTest, AnAbsenceGivesTheAppItsSilenceAgain) {
  Watched w;
  w.tick();
  w.heartbeat();
  w.run_for(8 * kSecond, 0);
  w.wall += 600'000;
  w.mono += 600'000;
  w.tick();
  EXPECT_EQ(w.state.watch.last_heartbeat_ms, w.wall);
  const int64_t from = w.wall;
  Watched::Seen seen = w.run_for(10 * kSecond, from);
  EXPECT_EQ(seen.relaunches, (std::vector<int64_t>{10}));
  EXPECT_EQ(w.details(), (std::vector<std::string>{"no heartbeat from the Vantle for 10 s"}));
}

TEST(WatchAppTest, AnAbsenceBeforeTheFirstHeartbeatRestartsTheStartGrace) {
  Watched w;
  w.tick();
  w.run_for(50 * kSecond, 0);
  w.wall += 6'000;
  w.mono += 6'000;
  w.tick();
  EXPECT_EQ(w.state.watch.absent_since_ms, w.wall);
  EXPECT_FALSE(w.state.watch.last_heartbeat_ms);
  EXPECT_TRUE(w.run_for(59 * kSecond, w.wall).relaunches.empty());
  EXPECT_EQ(w.run_for(kSecond, w.wall).relaunches.size(), 1u);
}

TEST(WatchAppTest, APlannedStopThatRunsOutReportsOnceAndRelaunchesAtOnce) {
  Watched w;
  w.tick();
  w.heartbeat();
  const int64_t from = w.wall;
  w.state.watch.planned_stop_until_ms = from + 120 * kSecond;
  Watched::Seen seen = w.run_for(119 * kSecond, from);
  EXPECT_TRUE(seen.relaunches.empty());
  EXPECT_TRUE(w.events().empty());
  seen = w.run_for(20 * kSecond, from);
  EXPECT_EQ(seen.relaunches, (std::vector<int64_t>{120, 135}));
  EXPECT_EQ(w.details(),
            (std::vector<std::string>{"a planned stop ran out and the Vantle did not come back"}));
  EXPECT_FALSE(w.state.watch.planned_stop_until_ms);
}

TEST(WatchAppTest, SigningOutClosesTheShieldAndNothingIsRelaunchedUntilSomeoneSignsIn) {
  Watched w;
  w.tick();
  w.run_for(120 * kSecond, 0);  // start grace, three relaunches, the cover
  ASSERT_EQ(w.state.shield_shown, std::string(kWatchdogCoverText));
  w.platform->console.reset();
  w.platform->calls.clear();
  ::testing::internal::CaptureStderr();
  Watched::Seen seen = w.run_for(300 * kSecond, w.wall);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" selk-guardian: console: nobody (login window)\n"), std::string::npos) << log;
  EXPECT_TRUE(seen.relaunches.empty());
  EXPECT_TRUE(seen.shields.empty());
  EXPECT_EQ(std::count(w.platform->calls.begin(), w.platform->calls.end(), "stop_shield"), 1);
  EXPECT_FALSE(w.state.shield_shown);
  EXPECT_TRUE(w.state.watch.covers.empty());
  EXPECT_FALSE(w.state.watch.cover_text);
  EXPECT_EQ(w.state.watch.relaunches, 0u);
  EXPECT_FALSE(w.state.watch.console_present);

  // Bob signs in to another session: his own start grace.
  w.platform->console = ConsoleSession{"bob", 2};
  const size_t events_before = w.events().size();
  w.run_for(kSecond, 0);
  const int64_t from = w.wall;
  EXPECT_EQ(w.state.watch.console_session_id, 2u);
  seen = w.run_for(60 * kSecond, from);
  EXPECT_EQ(seen.relaunches, (std::vector<int64_t>{60}));
  EXPECT_EQ(w.events().size(), events_before + 1);
}

TEST(WatchAppTest, TheWatchdogsCoverOutranksTheAppsAndGivesWayToIt) {
  Watched w;
  w.tick();
  w.state.watch.covers.push_back(CoverRequest{CoverSource::kAppRequest, "Take a break."});
  w.run_for(120 * kSecond, 0);
  EXPECT_EQ(w.state.shield_shown, std::string(kWatchdogCoverText));

  // The app is back: its heartbeat takes the watchdog's request away and reconciles.
  std::erase_if(w.state.watch.covers,
                [](const CoverRequest& c) { return c.source == CoverSource::kWatchdogCover; });
  std::vector<ShieldAction> actions;
  reconcile_shield(w.state.watch, actions);
  EXPECT_EQ(actions, (std::vector<ShieldAction>{Shield{"Take a break."}}));
  apply_shield_actions(w.state, actions);
  EXPECT_EQ(w.platform->calls.back(), "launch_shield:Take a break.");
  EXPECT_EQ(w.state.shield_shown, "Take a break.");
}

TEST(ReconcileShieldTest, TheStrongestCoverWinsAndOnlyChangesAreAsked) {
  WatchState watch;
  std::vector<ShieldAction> actions;
  reconcile_shield(watch, actions);
  EXPECT_TRUE(actions.empty());

  watch.covers = {{CoverSource::kBlindHold, "blind"}, {CoverSource::kAppRequest, "app"}};
  reconcile_shield(watch, actions);
  EXPECT_EQ(actions, (std::vector<ShieldAction>{Shield{"blind"}}));
  reconcile_shield(watch, actions);
  EXPECT_EQ(actions.size(), 1u);

  // Among equal sources the later entry.
  watch.covers.push_back({CoverSource::kBlindHold, "blind again"});
  reconcile_shield(watch, actions);
  EXPECT_EQ(actions.back(), ShieldAction{Shield{"blind again"}});

  watch.covers.clear();
  reconcile_shield(watch, actions);
  EXPECT_EQ(actions.back(), ShieldAction{Unshield{}});
  EXPECT_FALSE(watch.cover_text);
  reconcile_shield(watch, actions);
  EXPECT_EQ(actions.size(), 3u);
}

TEST(WatchAppTest, AClosedShieldIsPutBackWithinFiveSeconds) {
  Watched w;
  w.tick();
  apply_shield_actions(w.state, {Shield{"covered"}});
  w.run_for(kSecond, 0);
  EXPECT_TRUE(w.events().empty());

  w.platform->shield_up = false;  // closed by someone
  const int64_t from = w.wall;
  Watched::Seen seen = w.run_for(kSecond, from);
  EXPECT_EQ(seen.shields, (std::vector<int64_t>{1}));
  EXPECT_EQ(
      w.events(),
      (std::vector<TamperEvent>{tamper_event(TamperKind::kOverlayDefeated, w.wall,
                                             "the guardian's cover was closed; it was put back", true)}));
  // Closed again at once: put back again only 5 s after the last start.
  w.platform->shield_up = false;
  seen = w.run_for(6 * kSecond, from);
  EXPECT_EQ(seen.shields, (std::vector<int64_t>{6}));
  EXPECT_EQ(w.events().size(), 2u);
}

TEST(WatchAppTest, AShieldThatNeverStartedIsRetriedQuietlyWithoutAnEvent) {
  Watched w;
  w.tick();
  w.platform->launch_shield_result = base::Error("no desktop");
  ::testing::internal::CaptureStderr();
  apply_shield_actions(w.state, {Shield{"covered"}});
  Watched::Seen seen = w.run_for(11 * kSecond, w.wall);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The action's own failure is logged once; the upkeep's retries are not.
  EXPECT_EQ(seen.shields, (std::vector<int64_t>{1, 6, 11}));
  size_t failures = 0;
  for (size_t at = log.find("the shield failed: no desktop"); at != std::string::npos;
       at = log.find("the shield failed", at + 1))
    ++failures;
  EXPECT_EQ(failures, 1u) << log;
  EXPECT_TRUE(w.events().empty());
  EXPECT_FALSE(w.state.shield_launched);
  EXPECT_EQ(w.state.shield_shown, "covered");
}

TEST(WatchAppTest, ThePendingDelayCountsTheMonotonicStepAndIsDroppedAfterItsWindow) {
  Watched w;
  GateFile& gate = w.state.gate;
  gate.settings.delayed_enabled = true;
  gate.settings.delay_mins = 1;
  gate.settings.window_mins = 1;
  gate.delay = DelayRequest{kStart, 0};
  w.state.gate_saved_ms = kStart;
  w.tick();
  w.run_for(29 * kSecond, 0);
  EXPECT_EQ(gate.delay->elapsed_ms, 29'000);
  EXPECT_EQ(w.state.gate_saved_ms, kStart);
  w.run_for(kSecond, 0);
  EXPECT_EQ(w.state.gate_saved_ms, kStart + 30'000);

  // The wall clock set back an hour moves neither the count nor the window.
  w.wall -= 3'600'000;
  w.run_for(kSecond, 0);
  EXPECT_EQ(gate.delay->elapsed_ms, 31'000);

  w.wall += 3'600'000;
  w.run_for(88 * kSecond, 0);
  ASSERT_TRUE(gate.delay);
  EXPECT_EQ(gate.delay->elapsed_ms, 119'000);
  w.run_for(kSecond, 0);
  EXPECT_FALSE(gate.delay);
  const int64_t saved = w.state.gate_saved_ms;
  w.run_for(60 * kSecond, 0);
  EXPECT_EQ(w.state.gate_saved_ms, saved);  // nothing pending: no more writes
}

struct ActionCase {
  const char* name;
  ShieldAction action;
  bool console;
  std::string fail;  // the platform's failure, or empty
  std::vector<std::string> calls;
  std::string log;  // a line the log must hold, or empty for none
  friend void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }
};

class ApplyShieldActionsTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ApplyShieldActionsTest, CarriesOutOrLogs) {
  const ActionCase& c = GetParam();
  Watched w;
  if (c.console) w.state.console = ConsoleSession{"alice", 1};
  if (!c.fail.empty()) {
    w.platform->launch_app_result = base::Error(c.fail);
    w.platform->launch_shield_result = base::Error(c.fail);
    w.platform->stop_shield_result = base::Error(c.fail);
  }
  forget_log_repeats();  // the watch tests above log the same lines many times
  ::testing::internal::CaptureStderr();
  apply_shield_actions(w.state, {c.action});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(w.platform->calls, c.calls);
  if (c.log.empty()) {
    EXPECT_EQ(log.find(" selk-guardian: "), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(" selk-guardian: " + c.log + "\n"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ApplyShieldActionsTest,
    ::testing::Values(
        ActionCase{"Relaunch",
                   RelaunchApp{},
                   true,
                   "",
                   {"launch_app"},
                   "relaunched the Vantle for alice (started selk-app)"},
        ActionCase{"RelaunchFails",
                   RelaunchApp{},
                   true,
                   "CreateProcessAsUser: denied",
                   {"launch_app"},
                   "relaunching the Vantle failed: CreateProcessAsUser: denied"},
        ActionCase{"RelaunchWithoutConsole", RelaunchApp{}, false, "", {}, ""},
        ActionCase{"Shield", Shield{"t"}, true, "", {"launch_shield:t"}, ""},
        ActionCase{"ShieldFails",
                   Shield{"t"},
                   true,
                   "no desktop",
                   {"launch_shield:t"},
                   "the shield failed: no desktop"},
        ActionCase{"ShieldWithoutConsole", Shield{"t"}, false, "", {}, ""},
        ActionCase{"Unshield", Unshield{}, true, "", {"stop_shield"}, ""},
        ActionCase{
            "UnshieldFails", Unshield{}, false, "already gone", {"stop_shield"}, "unshield: already gone"},
        ActionCase{"Record",
                   Record{tamper_event(TamperKind::kOther, kStart, "x", false)},
                   false,
                   "",
                   {},
                   "tamper: other — x"}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

TEST(ApplyShieldActionsTest, AShieldIsRememberedWhetherOrNotItStarted) {
  for (bool fails : {false, true}) {
    Watched w;
    w.state.console = ConsoleSession{"alice", 1};
    w.state.shield_check_after_ms = kStart + 99;
    if (fails) w.platform->launch_shield_result = base::Error("no desktop");
    ::testing::internal::CaptureStderr();
    apply_shield_actions(w.state, {Shield{"first"}, Shield{"second"}});
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(w.state.shield_shown, "second");
    EXPECT_EQ(w.state.shield_launched, !fails);
    EXPECT_EQ(w.state.shield_check_after_ms, 0);
    apply_shield_actions(w.state, {Unshield{}});
    EXPECT_FALSE(w.state.shield_shown);
  }
}

}  // namespace
}  // namespace selk::guardian
