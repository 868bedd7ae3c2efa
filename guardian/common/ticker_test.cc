#include "guardian/common/ticker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/codec.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;

struct Ticker {
  base::testing::TempDir dir;
  GuardianPaths paths = guardian_paths(dir.path(), true);
  testing::FakePlatform* platform = nullptr;
  std::shared_ptr<GuardianCell> cell;
  std::atomic<bool> stop_flag{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> restart{false};
  base::FakeClock clock{kStart};  // moves only in the ticker's sleeps

  Ticker() {
    (void)base::create_directories(paths.state_dir);
    auto fake = std::make_unique<testing::FakePlatform>();
    platform = fake.get();
    cell =
        std::make_shared<GuardianCell>(load_guardian_state(paths, std::move(fake), WatchdogConfig{}, kStart));
  }

  TickerContext context() {
    TickerContext c;
    c.boot.alive_ms = kStart;
    c.boot.starts = 4;
    c.paths = paths;
    c.state = cell;
    c.stop_flag = &stop_flag;
    c.stop_requested = &stop_requested;
    c.restart_requested = &restart;
    c.clock = &clock;
    return c;
  }
  // `act` is called in each sleep with the sleep's number (the first is 1), while the ticker holds
  // no lock.
  void during_sleep(std::function<void(int)> act) {
    clock.on_sleep([this, act = std::move(act)](int64_t) {
      if (act) act(clock.sleeps());
    });
  }
  // Runs the loop on this thread, `act` called in each sleep; the log it wrote comes back in `log`.
  BootFile run(const std::function<void(int)>& act, std::string* log = nullptr) {
    during_sleep(act);
    ::testing::internal::CaptureStderr();
    BootFile record = ticker_loop(context());
    std::string written = ::testing::internal::GetCapturedStderr();
    if (log) *log = written;
    return record;
  }
  size_t count(const std::string& call) const {
    return static_cast<size_t>(std::count(platform->calls.begin(), platform->calls.end(), call));
  }
  std::optional<BootFile> boot_json() const {
    auto text = base::read_file(base::join_path(paths.state_dir, kBootFile));
    if (!text.ok()) return std::nullopt;
    auto record = base::json::from_text<BootFile>(*text);
    if (!record.ok()) return std::nullopt;
    return *record;
  }
  void stop_in_sleep(int n, int sleep) {
    if (sleep == n) stop_flag.store(true);
  }
};

TEST(TickerLoopTest, AStopBeforeTheFirstSleepRunsNoTick) {
  for (bool process_wide : {false, true}) {
    Ticker t;
    (process_wide ? t.stop_requested : t.stop_flag).store(true);
    BootFile record = t.run(nullptr);
    EXPECT_EQ(t.clock.sleeps(), 0);
    EXPECT_TRUE(t.platform->calls.empty());
    EXPECT_EQ(record.starts, 4u);
  }
}

TEST(TickerLoopTest, AStopDuringTheSleepLetsOneMoreTickRun) {
  for (bool process_wide : {false, true}) {
    Ticker t;
    t.run([&](int sleep) {
      if (sleep == 3) (process_wide ? t.stop_requested : t.stop_flag).store(true);
    });
    EXPECT_EQ(t.clock.sleeps(), 3);
    EXPECT_EQ(t.count("console_session"), 3u);
  }
}

TEST(TickerLoopTest, TheFirstRefreshAndAliveTickComeThirtySecondsAfterTheStart) {
  Ticker t;
  std::vector<size_t> refreshes_at;
  std::vector<std::optional<int64_t>> alive_at;
  BootFile record = t.run([&](int sleep) {
    refreshes_at.push_back(t.count("check_and_repair"));
    auto boot = t.boot_json();
    alive_at.push_back(boot ? std::optional<int64_t>(boot->alive_ms) : std::nullopt);
    t.stop_in_sleep(61, sleep);
  });
  // Seen at sleep n: what ticks 1 to n−1 did.
  EXPECT_EQ(refreshes_at[29], 0u);
  EXPECT_EQ(refreshes_at[30], 1u);
  EXPECT_EQ(refreshes_at[59], 1u);
  EXPECT_EQ(refreshes_at[60], 2u);
  EXPECT_FALSE(alive_at[29]);
  EXPECT_EQ(alive_at[30], kStart + 30'000);
  EXPECT_EQ(alive_at[60], kStart + 60'000);
  EXPECT_EQ(record.alive_ms, kStart + 60'000);
  EXPECT_EQ(record.starts, 4u);
  EXPECT_FALSE(record.stopping_ms);
}

TEST(TickerLoopTest, ARestartRequestMarksTheStopLogsAndSetsBothFlags) {
  Ticker t;
  std::string log;
  BootFile record = t.run(
      [&](int sleep) {
        if (sleep == 3) t.cell->lock()->restart_requested = true;
      },
      &log);
  EXPECT_EQ(t.clock.sleeps(), 3);  // the ticker stopped itself
  EXPECT_TRUE(t.restart.load());
  EXPECT_TRUE(t.stop_flag.load());
  EXPECT_FALSE(t.cell->lock()->restart_requested);
  EXPECT_EQ(record.stopping_ms, kStart + 3'000);
  ASSERT_TRUE(t.boot_json());
  EXPECT_EQ(t.boot_json()->stopping_ms, kStart + 3'000);
  EXPECT_NE(log.find(" selk-guardian: restarting for an upgrade\n"), std::string::npos) << log;
}

struct UninstallCase {
  const char* name;
  bool fails;
  bool restart_too;
  friend void PrintTo(const UninstallCase& c, std::ostream* os) { *os << c.name; }
};

class TickerUninstallTest : public ::testing::TestWithParam<UninstallCase> {};

TEST_P(TickerUninstallTest, CarriedOutOnceWithTheStopMarkOnlyWhileItHappens) {
  const UninstallCase& c = GetParam();
  Ticker t;
  if (c.fails) t.platform->uninstall_result = base::Error("the service is marked for deletion");
  std::optional<int64_t> mark_during;
  t.platform->throw_on.clear();
  std::string log;
  BootFile record = t.run(
      [&](int sleep) {
        if (sleep == 2) {
          auto state = t.cell->lock();
          state->uninstall_requested = true;
          state->restart_requested = c.restart_too;
        }
        if (sleep == 3 && t.boot_json()) mark_during = t.boot_json()->stopping_ms;
        t.stop_in_sleep(5, sleep);
      },
      &log);
  EXPECT_EQ(t.count("uninstall"), 1u);
  EXPECT_FALSE(t.cell->lock()->uninstall_requested);
  const size_t uninstalling = log.find(" selk-guardian: uninstalling\n");
  EXPECT_NE(uninstalling, std::string::npos) << log;
  if (c.restart_too) {
    EXPECT_LT(log.find("restarting for an upgrade"), uninstalling) << log;
  }
  const bool stopped_itself = c.restart_too || !c.fails;
  EXPECT_EQ(t.clock.sleeps(), stopped_itself ? 2 : 5);
  if (c.fails) {
    EXPECT_NE(log.find(" selk-guardian: uninstall failed: the service is marked for deletion\n"),
              std::string::npos)
        << log;
  }
  // A failed uninstall takes its mark back out; a restart's own mark stays.
  const std::optional<int64_t> expected_mark =
      (c.fails && !c.restart_too) ? std::nullopt : std::optional<int64_t>(kStart + 2'000);
  EXPECT_EQ(record.stopping_ms, expected_mark);
  ASSERT_TRUE(t.boot_json());
  EXPECT_EQ(t.boot_json()->stopping_ms, expected_mark);
  if (c.fails && !c.restart_too) {
    EXPECT_FALSE(mark_during);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, TickerUninstallTest,
                         ::testing::Values(UninstallCase{"Succeeds", false, false},
                                           UninstallCase{"Fails", true, false},
                                           UninstallCase{"FailsInTheTickOfARestart", true, true}),
                         [](const ::testing::TestParamInfo<UninstallCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TickerLoopTest, APoisonedLockEndsTheLoopWithTheRecord) {
  Ticker t;
  BootFile record = t.run([&](int sleep) {
    if (sleep == 3) t.cell->poison_for_test();
  });
  EXPECT_EQ(t.clock.sleeps(), 3);
  EXPECT_EQ(t.count("console_session"), 2u);
  EXPECT_EQ(record.starts, 4u);
  EXPECT_TRUE(t.stop_flag.load()) << "and ends the run";
}

TEST(TickerThreadTest, ATickThatThrowsPoisonsTheLockAndHandsBackAZeroedRecord) {
  Ticker t;
  t.platform->throw_on = "console_session";
  ::testing::internal::CaptureStderr();
  TickerThread thread(t.context());
  BootFile record = thread.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(record, BootFile{});
  EXPECT_TRUE(t.cell->lock().poisoned());
  EXPECT_TRUE(t.stop_flag.load()) << "and ends the run";
  EXPECT_NE(log.find(" selk-guardian: ticker: stopped on an error: console_session failed in the fake\n"),
            std::string::npos)
      << log;
}

TEST(TickerThreadTest, HandsBackTheRecordWhenStopped) {
  Ticker t;
  t.during_sleep([&](int sleep) { t.stop_in_sleep(2, sleep); });
  TickerThread thread(t.context());
  BootFile record = thread.join();
  EXPECT_EQ(record.starts, 4u);
  EXPECT_EQ(t.clock.sleeps(), 2);
}

}  // namespace
}  // namespace selk::guardian
