#include "guardian/common/seat/seat_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/guardian_run.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"
#include "vantle/seat/testing/fake_household.h"

namespace selk::guardian {
namespace {

namespace json = base::json;

constexpr int64_t kStart = 1'700'000'000'000;

// Records the clock at every heartbeat; `during` runs inside each call.
class TimingTransport final : public ConvexTransport {
 public:
  explicit TimingTransport(const base::Clock& clock) : clock_(clock) {}
  std::vector<int64_t> heartbeats;  // offsets from kStart
  std::function<void()> during;
  base::Result<json::Value> call(std::string_view, std::string_view, std::string_view path,
                                 const json::Value&) override {
    if (path == "seats:guardianHeartbeat") heartbeats.push_back(clock_.now_ms() - kStart);
    if (during) during();
    return json::Value();
  }

 private:
  const base::Clock& clock_;
};

class NoSeal final : public SealRunner {
 public:
  SealOutcome seal(GuardianState&, const std::string&) override { return {}; }
};

struct Loop {
  base::testing::TempDir dir;
  base::FakeClock clock{kStart};
  std::shared_ptr<TimingTransport> transport = std::make_shared<TimingTransport>(clock);
  std::shared_ptr<GuardianCell> cell;
  std::atomic<bool> stop_flag{false};
  std::atomic<bool> stop_requested{false};

  explicit Loop(bool seat) {
    GuardianState state;
    state.paths.state_dir = dir.path();
    state.platform = std::make_unique<testing::FakePlatform>();
    if (seat) state.seat = vantle::SeatCredential{"https://h.example", "seat-1", "tok"};
    cell = std::make_shared<GuardianCell>(std::move(state));
  }
  // Runs the loop until the clock reaches `end` (offset from kStart); `at_sleep` sees each pause.
  void run_until(int64_t end, const std::function<void()>& at_sleep = nullptr) {
    clock.on_sleep([&](int64_t) {
      if (at_sleep) at_sleep();
      if (clock.now_ms() - kStart >= end) stop_flag.store(true);
    });
    SeatLoop loop{cell, transport, std::make_shared<NoSeal>(), 60'000, &clock};
    seat_loop(loop, stop_flag, stop_requested);
    clock.on_sleep(nullptr);
  }
};

TEST(SeatLoopTest, RoundsComeFiveSecondsInThenEveryIntervalAndAtOnceOnRequest) {
  Loop l(true);
  l.run_until(170'000, [&] {
    // A request made during the pause that ends at 100 s.
    if (l.clock.now_ms() - kStart == 100'000) l.cell->lock()->seat_round_now = true;
  });
  EXPECT_EQ(l.transport->heartbeats, (std::vector<int64_t>{5'000, 65'000, 100'000, 160'000}));
}

TEST(SeatLoopTest, WithoutASeatItOnlyLooksAndNeverCalls) {
  Loop l(false);
  l.run_until(130'000, [&] { l.cell->lock()->seat_round_now = true; });
  EXPECT_TRUE(l.transport->heartbeats.empty());
  EXPECT_EQ(l.clock.sleeps(), 260);
}

TEST(SeatLoopTest, AStopDuringARoundEndsTheLoopOnlyAfterItsResultsAreApplied) {
  Loop l(true);
  l.cell->lock()->tamper.seat_queue.events.push_back(tamper_event(TamperKind::kOther, 1, "x", false));
  l.transport->during = [&] { l.stop_requested.store(true); };
  l.run_until(1'000'000);
  EXPECT_EQ(l.transport->heartbeats.size(), 1u);
  EXPECT_TRUE(l.cell->lock()->tamper.seat_queue.events.empty());
}

TEST(SeatLoopTest, APoisonedLockEndsTheLoop) {
  Loop l(true);
  l.cell->poison_for_test();
  l.run_until(1'000'000);
  EXPECT_EQ(l.clock.sleeps(), 1);
  EXPECT_TRUE(l.transport->heartbeats.empty());
}

// The guardian's own transport against the fake household backend over loopback http.
TEST(SeatHouseholdTest, RoundsReachTheHouseholdAndItsRevocationDropsTheSeat) {
  auto fake = vantle::testing::FakeHousehold::start("seat-9", "token-9").value();
  base::testing::TempDir dir;
  GuardianState state;
  state.paths.state_dir = dir.path();
  state.platform = std::make_unique<testing::FakePlatform>();
  state.seat = vantle::SeatCredential{fake->url() + "/", "seat-9", "token-9"};
  state.gate.cloud_governed = true;
  record_tamper(state, tamper_event(TamperKind::kOverlayDefeated, kStart, "the cover was closed", true));
  std::shared_ptr<ConvexTransport> transport = seat_convex_transport();
  NoSeal seal;
  auto round = [&] {
    std::optional<SeatSnapshot> snap = seat_snapshot(state, kStart);
    ASSERT_TRUE(snap);
    SeatResults results = seat_exchange(*snap, *transport);
    apply_seat_results(state, *snap, results, kStart, seal);
  };
  ::testing::internal::CaptureStderr();
  round();
  auto heartbeats = fake->calls_of("seats:guardianHeartbeat");
  ASSERT_EQ(heartbeats.size(), 1u);
  EXPECT_EQ(heartbeats[0].args.find("guardianVersion")->as_string(), "1.0.1");
  auto tamper = fake->calls_of("seats:reportTamper");
  ASSERT_EQ(tamper.size(), 1u);
  EXPECT_EQ(
      json::to_compact_text(*tamper[0].args.find("events")),
      R"([{"atMs":1700000000000,"detail":"the cover was closed","kind":"overlay_defeated","repaired":true}])");
  EXPECT_TRUE(state.tamper.seat_queue.events.empty());

  fake->revoke();
  round();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(state.seat);
  EXPECT_NE(log.find(std::string(kSeatDroppedLine)), std::string::npos) << log;
  EXPECT_EQ(log.find("token-9"), std::string::npos) << log;
  EXPECT_EQ(base::read_file(base::join_path(dir.path(), "seat.json")).value_or("").rfind("null", 0), 0u);
}

// A development run whose state folder holds a seat at the fake backend: the seat thread's first
// round reaches it about 5 s after the start.
TEST(SeatHouseholdTest, ADevelopmentRunSendsItsHeartbeatSoonAfterTheStart) {
  auto fake = vantle::testing::FakeHousehold::start("seat-1", "token-1").value();
  base::testing::TempDir dir;
  PathsEnvironment env;
  env.program_data = "C:\\ProgramData";
  env.program_files = "C:\\Program Files";
  env.program_files_x86 = "C:\\Program Files (x86)";
  env.process_id = 77;
  auto config = dev_run_config(parse_cli_args("run", {"--dev", "--root", dir.path(), "--no-dns"}), env);
  ASSERT_TRUE(config.ok());
  ASSERT_TRUE(base::create_directories(config->paths.state_dir).ok());
  json::Object seat;
  seat.set("convex_url", fake->url());
  seat.set("seat_id", "seat-1");
  seat.set("device_token", "token-1");
  ASSERT_TRUE(base::write_file_atomically(base::join_path(config->paths.state_dir, "seat.json"),
                                          json::to_compact_text(json::Value(std::move(seat))))
                  .ok());
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    for (int i = 0; i < 200 && fake->calls_of("seats:guardianHeartbeat").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop.store(true);
  });
  ::testing::internal::CaptureStderr();
  base::Status run = run_dev_guardian(*config, stop);
  std::string log = ::testing::internal::GetCapturedStderr();
  stopper.join();
  EXPECT_TRUE(run.ok()) << log;
  auto heartbeats = fake->calls_of("seats:guardianHeartbeat");
  ASSERT_FALSE(heartbeats.empty()) << log;
  EXPECT_EQ(heartbeats[0].args.find("guardianVersion")->as_string(), "1.0.1");
  EXPECT_TRUE(heartbeats[0].args.find("needs")->is_array());
}

}  // namespace
}  // namespace selk::guardian
