#include "vantle/runtime/monitor_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

using fakes::FakeEnforcer;
using fakes::FakeProtector;
using fakes::FakeSensor;
using fakes::FakeSink;

// A runtime on a fake clock whose sleeps advance the clock, and a loop run on the test thread
// until the sink has seen `cycles` publications.
struct LoopFixture {
  explicit LoopFixture(VantleConfig config = VantleConfig{}) {
    VantleOptions options;
    options.clock = &clock;
    options.protection = &protection;
    clock.on_sleep([this](std::int64_t) {
      if (static_cast<int>(sink->statuses().size()) >= cycles) state->stop.store(true);
    });
    options.monitor_tick = [this](Vantle&, Device&, MonitorSink&, MonitorState&, TickState& t) {
      tick_times.push_back(clock.monotonic_ms());
      markers_seen.push_back(t.engine_marker.has_value());
      t.engine_marker = 1;
      if (on_tick) on_tick(tick_times.size());
    };
    {
      VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    vantle = Vantle::open(dir.path(), testing_support::inert_vantle_services(), options);
    auto s = std::make_unique<FakeSensor>();
    auto e = std::make_unique<FakeEnforcer>();
    auto p = std::make_unique<FakeProtector>();
    sensor = s.get();
    enforcer = e.get();
    protector = p.get();
    device = Device(std::move(s), std::move(e), std::move(p));
  }
  // Runs the loop to its end; the fakes stay readable through the kept copies below.
  void run(int n) {
    cycles = n;
    applied_before_end = {};
    protector->on_destroy = [this] { applied_before_end = protector->applied(); };
    sensor->on_destroy = [this] { sensor_calls = sensor->calls(); };
    enforcer->on_destroy = [this] {
      shown = enforcer->shown();
      clears = enforcer->clears();
    };
    monitor_loop(vantle, std::move(device), sink, state);
  }
  void save(const VantleConfig& c) {
    if (!vantle->store()->save(c).ok()) std::abort();
  }

  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<Vantle> vantle;
  std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
  std::shared_ptr<MonitorState> state = std::make_shared<MonitorState>();
  Device device;
  FakeSensor* sensor = nullptr;
  FakeEnforcer* enforcer = nullptr;
  FakeProtector* protector = nullptr;
  int cycles = 0;
  std::vector<std::int64_t> tick_times;
  std::vector<bool> markers_seen;
  std::function<void(std::size_t)> on_tick;
  // What the fakes held when the loop let go of them.
  std::vector<ProtectionPolicy> applied_before_end;
  FakeSensor::Calls sensor_calls;
  std::vector<Intervention> shown;
  int clears = 0;
};

VantleConfig with_cadence(std::uint64_t text_ms, bool screen, std::uint64_t screen_secs, bool live = false) {
  VantleConfig c;
  c.cadence.text_check_ms = text_ms;
  c.cadence.screen_check = screen;
  c.cadence.screen_check_secs = screen_secs;
  c.a11y_live = live;
  return c;
}

TEST(MonitorLoop, CadenceOfWaitsAndPublishedIntervals) {
  struct Case {
    std::uint64_t text_ms;
    bool screen;
    std::uint64_t screen_secs;
    std::int64_t wait;
    std::optional<std::uint64_t> screen_ms;
  } cases[] = {
      {100, true, 0, 250, 1000},       {250, true, 2, 250, 2000},
      {600, true, 10, 600, 5000},      {5000, false, 5, 1000, std::nullopt},
      {1000, true, 99999, 1000, 5000},
  };
  for (const Case& c : cases) {
    LoopFixture f(with_cadence(c.text_ms, c.screen, c.screen_secs));
    f.run(3);
    ASSERT_EQ(f.tick_times.size(), 3u);
    EXPECT_EQ(f.tick_times[1] - f.tick_times[0], c.wait) << c.text_ms;
    EXPECT_EQ(f.tick_times[2] - f.tick_times[1], c.wait) << c.text_ms;
    const MonitorStatus last = f.sink->statuses().back();
    EXPECT_EQ(last.text_check_ms, static_cast<std::uint64_t>(c.wait));
    EXPECT_EQ(last.screen_check_ms, c.screen_ms) << c.text_ms;
  }
}

TEST(MonitorLoop, ChangeFlagEndsTheWaitEarlyOnlyWhenLive) {
  struct Case {
    bool live;
    std::int64_t wait;
    int polls;  // the first wait ends at its first poll; the second is cut short by the stop
  } cases[] = {{true, 250, 1}, {false, 1000, 0}};
  for (const Case& c : cases) {
    LoopFixture f(with_cadence(1000, true, 5, c.live));
    f.on_tick = [&](std::size_t) { f.sensor->script([](FakeSensor::Script& s) { s.changed = true; }); };
    f.run(2);
    ASSERT_EQ(f.tick_times.size(), 2u);
    EXPECT_EQ(f.tick_times[1] - f.tick_times[0], c.wait) << c.live;
    EXPECT_EQ(f.sensor_calls.text_changed, c.polls) << c.live;
  }
}

TEST(MonitorLoop, ChangeFlagPolledFrom250ThenEvery100) {
  LoopFixture f(with_cadence(1000, true, 5, true));
  f.run(2);
  // 250, 350, ..., 950 in the first wait; the second is cut short by the stop before 250.
  EXPECT_EQ(f.sensor_calls.text_changed, 8);
}

TEST(MonitorLoop, ProtectionsAppliedOnTheFirstCycleAndAfterAChange) {
  VantleConfig config;
  config.protection.version = 3;
  LoopFixture f(config);
  f.on_tick = [&](std::size_t n) {
    if (n == 2) {
      VantleConfig changed = config;
      changed.protection.version = 4;
      f.save(changed);
    }
  };
  f.run(4);
  ASSERT_EQ(f.applied_before_end.size(), 2u);
  EXPECT_EQ(f.applied_before_end[0].version, 3u);
  EXPECT_EQ(f.applied_before_end[1].version, 4u);
  ASSERT_TRUE(f.vantle->protection_report());
  EXPECT_EQ(f.vantle->protection_report()->version, 4u);
}

TEST(MonitorLoop, PausedCyclesPublishButDoNotTick) {
  LoopFixture f(with_cadence(250, true, 5, true));
  f.state->set_pause(Pause{true, std::nullopt});
  f.enforcer->set_state(InterventionHold{"Vantle cannot judge the screen"});
  f.run(3);
  EXPECT_TRUE(f.tick_times.empty());
  const auto statuses = f.sink->statuses();
  ASSERT_EQ(statuses.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(statuses[i].ticks, i + 1);
    EXPECT_TRUE(statuses[i].paused);
    EXPECT_FALSE(statuses[i].paused_until_ms);
  }
  EXPECT_FALSE(statuses[0].showing) << "a shown hold is cleared while paused";
  EXPECT_EQ(f.sensor_calls.text_changed, 0) << "the change flag is never polled while paused";

  LoopFixture cover(with_cadence(250, true, 5));
  const std::int64_t until = cover.clock.now_ms() + 60'000;
  cover.state->set_pause(Pause{true, until});
  cover.enforcer->set_state(InterventionCover{"Off task"});
  cover.run(2);
  const auto s = cover.sink->statuses();
  ASSERT_TRUE(s[1].showing);
  EXPECT_TRUE(std::holds_alternative<InterventionCover>(*s[1].showing)) << "a cover stays while paused";
  EXPECT_EQ(s[1].paused_until_ms, until);
  EXPECT_EQ(cover.clears, 0);
}

TEST(MonitorLoop, APauseForgetsTheEngineMarker) {
  LoopFixture f(with_cadence(250, true, 5));
  f.on_tick = [&](std::size_t n) {
    if (n == 2) f.state->set_pause(Pause{true, f.clock.now_ms() + 300});
  };
  f.run(5);
  // Ticks 1 and 2, a paused cycle (300 ms pause, waits of 250), then ticks again.
  ASSERT_GE(f.markers_seen.size(), 3u);
  EXPECT_FALSE(f.markers_seen[0]);
  EXPECT_TRUE(f.markers_seen[1]);
  EXPECT_FALSE(f.markers_seen[2]) << "the first tick after a pause starts afresh";
}

TEST(MonitorLoop, AThrowingTickIsRecoveredAndTheLoopGoesOn) {
  struct Case {
    std::function<void()> thrower;
    std::string text;
  } cases[] = {
      {[] { throw std::runtime_error("index out of range"); },
       "monitor tick recovered from a panic: index out of range"},
      {[] { throw 42; }, "monitor tick recovered from a panic: "},
  };
  for (const Case& c : cases) {
    LoopFixture f(with_cadence(250, true, 5));
    f.on_tick = [&](std::size_t n) {
      if (n == 1) c.thrower();
    };
    f.run(3);
    EXPECT_EQ(f.tick_times.size(), 3u);
    const auto statuses = f.sink->statuses();
    EXPECT_EQ(statuses[0].last_error, c.text);
    EXPECT_EQ(statuses[2].ticks, 3u);
  }
}

TEST(MonitorLoop, StartAndEndOfARun) {
  LoopFixture f(with_cadence(250, true, 5));
  f.enforcer->set_tier(EnforcementTier::kReportOnly);
  f.on_tick = [&](std::size_t n) {
    if (n == 2) {
      f.enforcer->set_state(InterventionHold{"blind"});
      f.state->update_status([](MonitorStatus& s) { s.holding = true; });
    }
  };
  f.run(2);
  const MonitorStatus during = f.sink->statuses().front();
  EXPECT_TRUE(during.running);
  EXPECT_EQ(during.enforcement_tier, EnforcementTier::kReportOnly);
  EXPECT_TRUE(during.caps.text);
  const MonitorStatus after = f.state->status();
  EXPECT_FALSE(after.running);
  EXPECT_FALSE(after.holding);
  EXPECT_EQ(f.clears, 1) << "a hold shown at the end is cleared";
}

}  // namespace
}  // namespace selk::vantle
