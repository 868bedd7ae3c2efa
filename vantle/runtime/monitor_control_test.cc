#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/runtime/monitor_status.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

struct ControlFixture {
  explicit ControlFixture(VantleConfig config = VantleConfig{}) {
    VantleOptions options;
    clock.wait_in_real_time();  // only a stop ends the monitor's waits
    options.clock = &clock;
    options.protection = &protection;
    {
      VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    vantle = Vantle::open(dir.path(), testing_support::inert_vantle_services(), std::move(options));
  }
  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<Vantle> vantle;
};

Device fake_device() {
  return Device(std::make_unique<fakes::FakeSensor>(), std::make_unique<fakes::FakeEnforcer>(),
                std::make_unique<fakes::FakeProtector>());
}

std::vector<std::string> notes(Vantle& v) {
  std::vector<std::string> out;
  EXPECT_TRUE(v.with_engine([&](std::unique_ptr<engine::Engine>& e) {
                 if (!e) return;
                 for (const auto& row : e->timeline().entries()) {
                   if (row.kind == engine::TimelineKind::kHost) out.push_back(row.text);
                 }
               }).ok());
  return out;
}

TEST(MonitorControl, FreshStatusGolden) {
  EXPECT_EQ(
      base::json::to_compact_text(monitor_status_to_value(MonitorStatus{})),
      R"({"a11y":null,"caps":{"focus":false,"frames":false,"keystrokes":false,"text":false,)"
      R"("text_events":false,"url":false},"capture_keystrokes":false,"displays":0,"enforcement_tier":"enforce",)"
      R"("frames_attached":0,"hold_reason":null,"holding":false,"image_checks":0,"judge":{"answered":false,)"
      R"("at_ms":0,"by":"","code":null,"error":null,"route":""},"judge_ready":false,"last_error":null,)"
      R"("last_judged_ms":null,"last_local_ms":null,"last_nuvel_ms":null,"last_signal_ms":null,)"
      R"("nuvel_checks":0,"paused":false,"paused_until_ms":null,"permissions":[],"running":false,)"
      R"("screen_check_ms":null,"showing":null,"sighted":false,"text_check_ms":0,"ticks":0})");
}

TEST(MonitorControl, PauseAndResume) {
  ControlFixture f;
  const std::int64_t now = f.clock.now_ms();
  // `paused_until_ms` is the end of the pause in force: none without an end, none once it lapsed.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> minutes;
    std::int64_t later_ms;  // how long after the pause the status is read
    bool paused;
    std::optional<std::int64_t> until;
  } cases[] = {
      {"at most a day", 5000, 0, true, now + 1440 * 60'000LL},
      {"30 minutes", 30, 0, true, now + 30 * 60'000LL},
      {"30 minutes, read a minute before the end", 30, 29 * 60'000LL, true, now + 30 * 60'000LL},
      {"30 minutes, read after the end", 30, 31 * 60'000LL, false, std::nullopt},
      {"without end", std::nullopt, 0, true, std::nullopt},
      {"0 minutes has already ended", 0, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    f.clock.set_wall_ms(now);
    f.vantle->pause_monitor(c.minutes);
    f.clock.set_wall_ms(now + c.later_ms);
    const MonitorStatus s = f.vantle->monitor_status();
    EXPECT_EQ(s.paused, c.paused) << c.name;
    EXPECT_EQ(s.paused_until_ms, c.until) << c.name;
  }
  f.clock.set_wall_ms(now);
  f.vantle->resume_monitor();
  EXPECT_FALSE(f.vantle->monitor_status().paused);
  EXPECT_TRUE(notes(*f.vantle).empty()) << "no engine, no notes";

  VantleConfig with_engine;
  with_engine.intention = "Study.";
  ControlFixture g(with_engine);
  g.vantle->pause_monitor(10);
  g.vantle->resume_monitor();
  EXPECT_EQ(notes(*g.vantle),
            (std::vector<std::string>{"Monitoring paused by the person.", "Monitoring resumed."}));
}

TEST(MonitorControl, WhoMayPause) {
  VantleConfig protected_config;
  protected_config.setup_complete = true;
  protected_config.access.password_enabled = false;
  protected_config.access.delayed_enabled = true;
  VantleConfig paired_allowed = protected_config;
  paired_allowed.seat = SeatConfig{"https://h.example", "seat", "token", "Home"};
  paired_allowed.cloud_policy = CloudPolicyMeta{};
  paired_allowed.cloud_policy->allow_local_pause = true;
  VantleConfig paired_no_policy = paired_allowed;
  paired_no_policy.cloud_policy.reset();
  VantleConfig paired_not_allowed = paired_allowed;
  paired_not_allowed.cloud_policy->allow_local_pause = false;
  struct Case {
    const char* name;
    VantleConfig config;
    std::optional<std::string> refusal;
  } cases[] = {
      {"fresh install", VantleConfig{}, std::nullopt},
      {"closed gate", protected_config, "locked: unlock settings first"},
      {"household allows", paired_allowed, std::nullopt},
      {"no household policy", paired_no_policy, "managed: pausing is not allowed by your garden's policy"},
      {"household forbids", paired_not_allowed, "managed: pausing is not allowed by your garden's policy"},
  };
  for (const Case& c : cases) {
    ControlFixture f(c.config);
    base::Status s = f.vantle->authorize_pause();
    EXPECT_EQ(s.ok() ? std::nullopt : std::optional(s.error().message()), c.refusal) << c.name;
  }
  ControlFixture closed(protected_config);
  EXPECT_EQ(closed.vantle->gate_ticket("stop_monitor").error().message(), "locked: unlock settings first");
  ControlFixture open;
  EXPECT_EQ(open.vantle->gate_ticket("uninstall")->action, "uninstall");
}

TEST(MonitorControl, StartStopAndRestart) {
  VantleConfig config;
  config.cadence.text_check_ms = 1000;
  ControlFixture f(config);  // real sleeps on a still clock: only the stop ends a wait
  f.vantle->stop_monitor();  // nothing runs: nothing to do
  EXPECT_FALSE(f.vantle->monitor_running());

  auto sink = std::make_shared<fakes::FakeSink>();
  f.vantle->pause_monitor(std::nullopt);
  f.vantle->set_preview(true);
  ASSERT_TRUE(f.vantle->start_monitor(fake_device(), sink).ok());
  EXPECT_TRUE(f.vantle->monitor_running());
  EXPECT_TRUE(f.vantle->monitor_status().paused) << "the pause survives a start";
  EXPECT_TRUE(f.vantle->preview_enabled()) << "and so does the preview switch";
  while (sink->statuses().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  const auto before = std::chrono::steady_clock::now();
  f.vantle->stop_monitor();
  const auto took = std::chrono::steady_clock::now() - before;
  // On a still clock only a stop ends the wait; a step is 50 ms, the rest is room for a loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(2000)) << "a stop is noticed within a step of the wait";
  EXPECT_FALSE(f.vantle->monitor_running());
  const MonitorStatus s = f.vantle->monitor_status();
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.holding);
  EXPECT_TRUE(f.vantle->protection_report()) << "the first cycle applied the policy";
}

// Starts and stops from many threads at once (the Start button pressed twice, the autostart,
// Stop): afterwards at most one loop runs, it is the one the runtime knows, and every stop came
// back within its bound.
TEST(MonitorControl, OverlappingStartsAndStopsLeaveAtMostOneLoop) {
  VantleConfig config;
  config.cadence.text_check_ms = 1000;
  ControlFixture f(config);  // real sleeps on a still clock: only a stop ends a loop's wait
  auto sink = std::make_shared<fakes::FakeSink>();
  std::atomic<int> devices{0};  // made and not yet destroyed: held by a start or by its loop
  auto counted_device = [&] {
    auto sensor = std::make_unique<fakes::FakeSensor>();
    devices.fetch_add(1);
    sensor->on_destroy = [&devices] { devices.fetch_sub(1); };
    return Device(std::move(sensor), std::make_unique<fakes::FakeEnforcer>(),
                  std::make_unique<fakes::FakeProtector>());
  };
  auto wait_for = [](const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };

  constexpr int kThreads = 8, kOperations = 50;
  std::atomic<int> finished{0}, slow_stops{0}, failed_starts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kOperations; ++k) {
        if ((t + k) % 3 == 2) {
          const auto before = std::chrono::steady_clock::now();
          f.vantle->stop_monitor();
          // A step of the wait is 50 ms; a start ahead of it takes its turn first.
          if (std::chrono::steady_clock::now() - before > std::chrono::seconds(5)) slow_stops.fetch_add(1);
        } else if (!f.vantle->start_monitor(counted_device(), sink).ok()) {
          failed_starts.fetch_add(1);
        }
      }
      finished.fetch_add(1);
    });
  }
  if (!wait_for([&] { return finished.load() == kThreads; }, std::chrono::seconds(120))) {
    // A stop blocked for good in its join: the threads cannot be joined, so end here.
    std::fprintf(stderr, "a start or stop did not return\n");
    std::abort();
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(slow_stops.load(), 0);
  EXPECT_EQ(failed_starts.load(), 0);

  const bool running = f.vantle->monitor_running();
  EXPECT_TRUE(wait_for([&] { return devices.load() <= (running ? 1 : 0); }, std::chrono::seconds(10)))
      << devices.load() << " loops still hold their devices";
  f.vantle->stop_monitor();
  EXPECT_TRUE(wait_for([&] { return devices.load() == 0; }, std::chrono::seconds(10)))
      << "a loop outlived the last stop";
  EXPECT_FALSE(f.vantle->monitor_running());
}

TEST(MonitorControl, PreviewFrameAndReport) {
  ControlFixture f;
  f.vantle->set_preview(true);
  f.vantle->monitor_state()->set_preview_frame(base::json::Object{{"width", 768}});
  ASSERT_TRUE(f.vantle->current_frame());
  f.vantle->set_preview(false);
  EXPECT_FALSE(f.vantle->current_frame()) << "turning the preview off drops the kept frame";
  EXPECT_FALSE(f.vantle->protection_report());
  f.vantle->set_protection_report(ProtectionReport{9, {}});
  EXPECT_EQ(f.vantle->protection_report()->version, 9u);
}

}  // namespace
}  // namespace selk::vantle
