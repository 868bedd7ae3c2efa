#include "guardian/common/seat/seat_round.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/testing/fake_platform.h"
#include "guardian/testing/log_lines.h"

namespace selk::guardian {
namespace {

namespace json = base::json;

constexpr int64_t kNow = 1'700'000'000'000;
const vantle::SeatCredential kSeat{"https://household.example", "seat-1", "tok-SECRET-77"};
constexpr char kRecoveryKey[] = "111111-222222-333333-444444-555555-666666-777777-888888";

base::Error revoked_error() {
  return base::Error(std::string(vantle::kRevokedCode), "invalid or revoked device credential");
}

using testing::log_messages;

class FakeTransport final : public ConvexTransport {
 public:
  struct Call {
    std::string kind;
    std::string path;
    json::Value args;
  };
  // The answer of each function path; a path not named answers null.
  std::map<std::string, base::Result<json::Value>> answers;
  // Runs inside every call, as the rest of the guardian would meanwhile.
  std::function<void(const std::string& path)> during;
  std::vector<Call> calls;

  base::Result<json::Value> call(std::string_view, std::string_view kind, std::string_view path,
                                 const json::Value& args) override {
    calls.push_back({std::string(kind), std::string(path), args});
    if (during) during(std::string(path));
    auto it = answers.find(std::string(path));
    if (it == answers.end()) return json::Value();
    return it->second;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.path);
    return out;
  }
  const Call* find(const std::string& path) const {
    for (const Call& c : calls) {
      if (c.path == path) return &c;
    }
    return nullptr;
  }
};

class FakeSeal final : public SealRunner {
 public:
  SealOutcome outcome{true, "done: bitlocker.backup, bitlocker.delete, bitlocker.verify, bitlocker.done"};
  int runs = 0;
  std::string key;
  SealOutcome seal(GuardianState&, const std::string& recovery_key) override {
    ++runs;
    key = recovery_key;
    return outcome;
  }
};

TamperEvent event(int n) { return tamper_event(TamperKind::kOther, n, "event " + std::to_string(n), false); }

std::string policy_answer(const std::string& protection, const std::string& version = "null") {
  return R"({"policy":{"protection":)" + protection + R"(},"policyVersion":)" + version + "}";
}

struct Round {
  base::testing::TempDir dir;
  GuardianState state;
  FakeTransport transport;
  FakeSeal seal;
  std::vector<std::string> logged;

  Round() {
    state.paths.state_dir = dir.path();
    state.platform = std::make_unique<testing::FakePlatform>();
    state.seat = kSeat;
    state.gate.cloud_governed = true;
    state.watch.silence_ms = 10'000;
  }
  std::string file(std::string_view name) const { return base::join_path(dir.path(), name); }
  void put(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::write_file_atomically(file(name), text).ok());
  }
  void queue(int n, uint64_t dropped = 0) {
    for (int i = 0; i < n; ++i) state.tamper.seat_queue.events.push_back(event(i));
    state.tamper.seat_queue.dropped = dropped;
  }
  void lockdown_with_key(std::string_view id_file) {
    put("lockdown.json", R"({"active":true,"human":"alice","sid":"S-1-5-21-1","os":"windows"})"
                         "\n");
    put("bitlocker.id", id_file);
    put("bitlocker.key", std::string(kRecoveryKey) + "\n");
  }
  void answer(const std::string& path, base::Result<json::Value> value) {
    transport.answers.insert_or_assign(path, std::move(value));
  }
  void answer_policy(const std::string& document) {
    answer("seats:getPolicy", json::parse(document).value());
  }
  // One whole round at `now`; false when there was no snapshot.
  bool run(int64_t now = kNow) {
    ::testing::internal::CaptureStderr();
    std::optional<SeatSnapshot> snap = seat_snapshot(state, now);
    if (snap) {
      SeatResults results = seat_exchange(*snap, transport);
      apply_seat_results(state, *snap, results, now, seal);
    }
    std::vector<std::string> lines = log_messages(::testing::internal::GetCapturedStderr());
    logged.insert(logged.end(), lines.begin(), lines.end());
    return snap.has_value();
  }
  size_t count_logged(std::string_view text) const {
    size_t n = 0;
    for (const std::string& line : logged) n += line == text;
    return n;
  }
};

TEST(SeatSnapshotTest, TakesAtMostFiftyEventsAndNotesDroppedOnesOnlyWhenThereIsRoom) {
  struct Case {
    int queued;
    uint64_t dropped;
    size_t sent;
    bool note;
  };
  for (const Case& c :
       {Case{120, 0, 50, false}, Case{10, 7, 11, true}, Case{60, 7, 50, false}, Case{0, 3, 1, true}}) {
    Round r;
    r.queue(c.queued, c.dropped);
    std::optional<SeatSnapshot> snap = seat_snapshot(r.state, kNow);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->events.size(), c.sent) << c.queued;
    EXPECT_EQ(snap->taken, std::min<size_t>(c.queued, 50)) << c.queued;
    EXPECT_EQ(snap->carries_note, c.note) << c.queued;
    if (c.note) {
      EXPECT_EQ(
          snap->events.back(),
          tamper_event(TamperKind::kOther, kNow,
                       std::to_string(c.dropped) + " older tamper events were dropped while offline", false));
    }
  }
}

TEST(SeatSnapshotTest, CopiesTheStateAndClearsTheRequestOnlyWithASeat) {
  Round r;
  r.state.seat.reset();
  r.state.seat_round_now = true;
  EXPECT_FALSE(seat_snapshot(r.state, kNow));
  EXPECT_TRUE(r.state.seat_round_now);

  r.state.seat = kSeat;
  r.state.needs = {"Set up dns"};
  r.state.app_version = "2.4.0";
  r.state.policy.version = 9;
  r.state.policy.level = vantle::ProtectionLevel::kStrict;
  r.state.watch.last_heartbeat_ms = kNow - 9'999;
  std::optional<SeatSnapshot> snap = seat_snapshot(r.state, kNow);
  ASSERT_TRUE(snap);
  EXPECT_FALSE(r.state.seat_round_now);
  EXPECT_TRUE(snap->app_alive);
  r.state.watch.last_heartbeat_ms = kNow - 10'000;
  EXPECT_FALSE(seat_snapshot(r.state, kNow)->app_alive);

  SeatResults results = seat_exchange(*snap, r.transport);
  ASSERT_EQ(r.transport.paths(), (std::vector<std::string>{"seats:guardianHeartbeat", "seats:getPolicy"}));
  EXPECT_EQ(
      json::to_compact_text(r.transport.calls[0].args),
      R"({"appAlive":true,"appVersion":"2.4.0","deviceToken":"tok-SECRET-77","guardianVersion":"1.0.1",)"
      R"("needs":["Set up dns"],"policyVersion":9,"protectionLevel":"strict","seatId":"seat-1"})");
  EXPECT_EQ(json::to_compact_text(r.transport.calls[1].args),
            R"({"deviceToken":"tok-SECRET-77","seatId":"seat-1"})");
  EXPECT_TRUE(results.heartbeat.ok());
}

TEST(SeatRoundTest, SentEventsLeaveTheQueueWhileThoseQueuedMeanwhileStay) {
  Round r;
  r.queue(10, 7);
  r.transport.during = [&](const std::string& path) {
    if (path != "seats:reportTamper") return;
    for (int i = 100; i < 103; ++i) r.state.tamper.seat_queue.events.push_back(event(i));
  };
  ASSERT_TRUE(r.run());
  const json::Value& sent = *r.transport.find("seats:reportTamper")->args.find("events");
  ASSERT_EQ(sent.as_array().size(), 11u);
  EXPECT_EQ(json::to_compact_text(sent.as_array()[0]),
            R"({"atMs":0,"detail":"event 0","kind":"other","repaired":false})");
  EXPECT_EQ(r.state.tamper.seat_queue.events, (std::vector<TamperEvent>{event(100), event(101), event(102)}));
  EXPECT_EQ(r.state.tamper.seat_queue.dropped, 0u);
  EXPECT_TRUE(base::path_exists(r.file("tamper-queue.json")));

  Round big;
  big.queue(120);
  ASSERT_TRUE(big.run());
  EXPECT_EQ(big.state.tamper.seat_queue.events.size(), 70u);
  EXPECT_EQ(big.state.tamper.seat_queue.events.front(), event(50));
}

TEST(SeatRoundTest, AFailedTamperReportKeepsTheEventsAndAFailedHeartbeatStopsNoCall) {
  Round r;
  r.queue(3, 2);
  r.lockdown_with_key("id: {ABC}\n");
  r.answer("seats:guardianHeartbeat", base::Error("connection refused"));
  r.answer("seats:reportTamper", base::Error("HTTP 500: busy"));
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.transport.paths(), (std::vector<std::string>{"seats:guardianHeartbeat", "seats:reportTamper",
                                                           "seats:getPolicy", "seats:escrowRecoveryKey"}));
  EXPECT_EQ(r.state.tamper.seat_queue.events.size(), 3u);
  EXPECT_EQ(r.state.tamper.seat_queue.dropped, 2u);
  EXPECT_EQ(r.count_logged("tamper report failed (kept for later): HTTP 500: busy"), 1u);
  EXPECT_EQ(r.count_logged("seat heartbeat failed: connection refused"), 1u);
  EXPECT_TRUE(r.state.seat);
}

TEST(SeatRoundTest, OnlyThePolicyQueryDropsTheSeat) {
  struct Case {
    const char* name;
    bool heartbeat_revoked;
    bool policy_revoked;
    bool governed;
    std::vector<std::string> calls;
    bool dropped;
  };
  const std::vector<std::string> all{"seats:guardianHeartbeat", "seats:reportTamper", "seats:getPolicy",
                                     "seats:escrowRecoveryKey"};
  const Case cases[] = {
      {"heartbeat confirmed by the policy",
       true,
       true,
       true,
       {"seats:guardianHeartbeat", "seats:getPolicy"},
       true},
      {"heartbeat echoing the phrase",
       true,
       false,
       true,
       {"seats:guardianHeartbeat", "seats:getPolicy"},
       false},
      {"heartbeat of an ungoverned seat",
       true,
       true,
       false,
       {"seats:guardianHeartbeat", "seats:getPolicy"},
       true},
      {"policy alone", false, true, true, all, true},
  };
  for (const Case& c : cases) {
    Round r;
    r.queue(4);
    r.lockdown_with_key("id: {ABC}\n");
    r.state.gate.cloud_governed = c.governed;
    r.state.household_policy = vantle::ProtectionPolicy{};
    if (c.heartbeat_revoked) r.answer("seats:guardianHeartbeat", revoked_error());
    if (c.policy_revoked) r.answer("seats:getPolicy", revoked_error());
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.transport.paths(), c.calls) << c.name;
    EXPECT_EQ(!r.state.seat.has_value(), c.dropped) << c.name;
    EXPECT_EQ(r.count_logged(kSeatDroppedLine), c.dropped ? 1u : 0u) << c.name;
    EXPECT_EQ(r.state.tamper.seat_queue.events.size(), c.dropped || c.heartbeat_revoked ? 4u : 0u) << c.name;
    EXPECT_FALSE(base::path_exists(lockdown_files(r.dir.path()).bitlocker_escrowed) && c.dropped) << c.name;
    if (c.dropped) {
      EXPECT_FALSE(r.state.household_policy) << c.name;
      EXPECT_FALSE(r.state.gate.cloud_governed) << c.name;
      EXPECT_EQ(base::read_file(r.file("seat.json")).value_or("").rfind("null", 0), 0u) << c.name;
    }
  }
}

TEST(SeatRoundTest, ResultsForASeatNoLongerHeldChangeNothing) {
  struct Case {
    const char* name;
    vantle::SeatCredential held;
  };
  const Case cases[] = {
      {"another seat", {kSeat.convex_url, "seat-2", kSeat.device_token}},
      {"another household", {"https://other.example", kSeat.seat_id, kSeat.device_token}},
      {"a new token for the same seat", {kSeat.convex_url, kSeat.seat_id, "tok-new"}},
  };
  for (const Case& c : cases) {
    Round r;
    r.queue(2);
    r.answer("seats:getPolicy", revoked_error());
    r.transport.during = [&](const std::string& path) {
      if (path == "seats:getPolicy") r.state.seat = c.held;
    };
    ASSERT_TRUE(r.run());
    ASSERT_TRUE(r.state.seat) << c.name;
    EXPECT_EQ(r.state.seat->device_token, c.held.device_token) << c.name;
    EXPECT_EQ(r.count_logged(kSeatDroppedLine), 0u) << c.name;
  }
}

TEST(SeatRoundTest, AnUngovernedDeviceIsNeverAskedForAPolicyAndNoSeatMeansNoCall) {
  Round r;
  r.state.gate.cloud_governed = false;
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.transport.paths(), std::vector<std::string>{"seats:guardianHeartbeat"});

  Round unpaired;
  unpaired.state.seat.reset();
  unpaired.state.seat_round_now = true;
  EXPECT_FALSE(unpaired.run());
  EXPECT_TRUE(unpaired.transport.calls.empty());
}

TEST(ReadHouseholdPolicyTest, TakesTheAnswersVersionAndClampsTheGrace) {
  struct Case {
    std::string answer;
    std::optional<uint64_t> version;  // none: no policy
    uint32_t grace = 0;
  };
  const Case cases[] = {
      {policy_answer(R"({"version":3,"blind_grace_secs":30})", "12"), 12, 30},
      {policy_answer(R"({"version":3})", "null"), 3, 18},
      {policy_answer(R"({"version":3})", "-1"), 3, 18},
      {policy_answer(R"({"version":3})", "2.5"), 3, 18},
      {policy_answer(R"({"blind_grace_secs":2})"), 0, 5},
      {policy_answer(R"({"blind_grace_secs":9000})"), 0, 600},
      {policy_answer("null"), std::nullopt},
      {policy_answer(R"({"level":"unheard-of"})"), std::nullopt},
      {R"({"policy":{}})", std::nullopt},
      {R"({"policy":"x"})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<vantle::ProtectionPolicy> got = read_household_policy(json::parse(c.answer).value());
    ASSERT_EQ(got.has_value(), c.version.has_value()) << c.answer;
    if (!got) continue;
    EXPECT_EQ(got->version, *c.version) << c.answer;
    EXPECT_EQ(got->blind_grace_secs, c.grace) << c.answer;
  }
}

TEST(SeatRoundTest, AHouseholdPolicyIsPutInForceOnceAndOnlyWhenItDiffers) {
  Round r;
  r.answer_policy(policy_answer(R"({"level":"strict","hold_when_blind":true})", "12"));
  ASSERT_TRUE(r.run());
  ASSERT_TRUE(r.run());
  EXPECT_EQ(r.count_logged("household protection v12 (Strict) put in force"), 1u);
  EXPECT_EQ(r.state.policy.version, 12u);
  EXPECT_TRUE(r.state.policy.hold_when_blind);
  EXPECT_EQ(r.state.household_policy, r.state.policy);
  auto saved = base::read_file(r.file("policy.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_NE(saved->find("\"hold_when_blind\": true"), std::string::npos) << *saved;
  auto* platform = static_cast<testing::FakePlatform*>(r.state.platform.get());
  EXPECT_EQ(platform->applied_policy->version, 12u);

  Round same;
  same.state.policy.version = 4;
  same.answer_policy(policy_answer(R"({"version":4})"));
  ASSERT_TRUE(same.run());
  EXPECT_TRUE(same.state.household_policy);
  EXPECT_TRUE(same.logged.empty());
  EXPECT_FALSE(base::path_exists(same.file("policy.json")));
}

// Looks, while it seals, whether another thread can take the state lock (waiting 5 s at most).
class LockProbeSeal final : public SealRunner {
 public:
  GuardianCell* cell = nullptr;
  bool lock_was_free = false;
  std::atomic<bool> taken{false};
  std::thread taker;  // joined by the test once the round has let go of the lock
  SealOutcome seal(GuardianState&, const std::string&) override {
    taker = std::thread([this] {
      auto held = cell->lock();
      taken.store(true);
    });
    for (int i = 0; i < 500 && !taken.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock_was_free = taken.load();
    return {true, "done: bitlocker.backup"};
  }
};

TEST(SeatRoundTest, TheSealRunsWithTheStateLockLetGo) {
  Round r;
  r.lockdown_with_key("id: {1A2B-3C}\n");
  std::shared_ptr<GuardianCell> cell = share_guardian_state(std::move(r.state));
  LockProbeSeal probe;
  probe.cell = cell.get();
  {
    auto held = cell->lock();
    std::optional<SeatSnapshot> snap = seat_snapshot(*held, kNow);
    ASSERT_TRUE(snap);
    SeatResults results = seat_exchange(*snap, r.transport);
    ::testing::internal::CaptureStderr();
    apply_seat_results(*held, *snap, results, kNow, probe);
    (void)::testing::internal::GetCapturedStderr();
  }
  if (probe.taker.joinable()) probe.taker.join();
  EXPECT_TRUE(probe.lock_was_free) << "the seal held the state lock through its tools";
}

TEST(SeatRoundTest, TheRecoveryKeyIsEscrowedOnceThenTheSealIsRetriedEverySixHours) {
  Round r;
  r.lockdown_with_key("Key protector added\r\n  id: {1A2B-3C}  \r\nnum: 000000\n");
  r.seal.outcome = {false, "failed at bitlocker.delete: manage-bde exited 1"};
  ASSERT_TRUE(r.run());
  const FakeTransport::Call* escrow = r.transport.find("seats:escrowRecoveryKey");
  ASSERT_NE(escrow, nullptr);
  EXPECT_EQ(json::to_compact_text(escrow->args),
            R"({"deviceToken":"tok-SECRET-77","keyId":"{1A2B-3C}","kind":"bitlocker","recoveryKey":")" +
                std::string(kRecoveryKey) + R"(","seatId":"seat-1","volume":"system"})");
  auto escrowed = base::read_file(lockdown_files(r.dir.path()).bitlocker_escrowed);
  ASSERT_TRUE(escrowed.ok());
  EXPECT_EQ(*escrowed, R"({"at_ms":1700000000000,"key_id":"{1A2B-3C}"})"
                       "\n");
  EXPECT_EQ(r.count_logged("the household holds Selk's BitLocker recovery key {1A2B-3C}"), 1u);
  EXPECT_EQ(r.seal.runs, 1);
  EXPECT_EQ(r.seal.key, kRecoveryKey);
  EXPECT_EQ(r.count_logged("bitlocker seal: failed at bitlocker.delete: manage-bde exited 1"), 1u);
  EXPECT_EQ(r.state.seal_retry_after_ms, kNow + kSealRetryMs);

  r.transport.calls.clear();
  ASSERT_TRUE(r.run(kNow + kSealRetryMs - 1));
  EXPECT_EQ(r.seal.runs, 1);
  EXPECT_EQ(r.transport.find("seats:escrowRecoveryKey"), nullptr);
  r.seal.outcome = {true, "done: bitlocker.backup"};
  ASSERT_TRUE(r.run(kNow + kSealRetryMs));
  EXPECT_EQ(r.seal.runs, 2);
  EXPECT_EQ(r.transport.find("seats:escrowRecoveryKey"), nullptr);
}

TEST(SeatRoundTest, NoEscrowWithoutABracedIdentifierAndNoneRecordedOnARefusal) {
  struct Case {
    const char* id_file;
    std::optional<base::Result<json::Value>> answer;  // none: null
    bool asked;
    bool escrowed;
  };
  const Case cases[] = {
      {"id: {ABC}", std::nullopt, true, true},
      {"id: ABC", std::nullopt, false, false},
      {"id: {}", std::nullopt, true, true},
      {"no identifier here", std::nullopt, false, false},
      {"id: {ABC}", json::Value(false), true, false},
      {"id: {ABC}", base::Result<json::Value>(base::Error("HTTP 503: later")), true, false},
      {"id: {ABC}", json::Value(true), true, true},
  };
  for (const Case& c : cases) {
    Round r;
    r.lockdown_with_key(c.id_file);
    if (c.answer) r.answer("seats:escrowRecoveryKey", *c.answer);
    ASSERT_TRUE(r.run());
    EXPECT_EQ(r.transport.find("seats:escrowRecoveryKey") != nullptr, c.asked) << c.id_file;
    EXPECT_EQ(base::path_exists(lockdown_files(r.dir.path()).bitlocker_escrowed), c.escrowed) << c.id_file;
    EXPECT_EQ(r.seal.runs, c.escrowed ? 1 : 0) << c.id_file;
  }
  Round off;  // no Lockdown: the key files alone mean nothing
  off.put("bitlocker.id", "id: {ABC}");
  off.put("bitlocker.key", kRecoveryKey);
  ASSERT_TRUE(off.run());
  EXPECT_EQ(off.transport.find("seats:escrowRecoveryKey"), nullptr);
}

TEST(SeatRoundTest, NoTokenOrRecoveryKeyReachesALogLine) {
  Round r;
  r.queue(1);
  r.lockdown_with_key("id: {ABC}");
  const std::string echo = std::string("bad args: tok-SECRET-77 / ") + kRecoveryKey + "\nline two\x01";
  r.answer("seats:guardianHeartbeat", base::Error(echo));
  r.answer("seats:reportTamper", base::Error(echo));
  r.answer("seats:escrowRecoveryKey", base::Error(echo));
  ASSERT_TRUE(r.run());
  r.put("bitlocker-escrowed.json", "{}");
  r.seal.outcome = {false,
                    "failed at bitlocker.backup: powershell.exe exited 1:\n"
                    "num: 123456-123456-123456-123456-123456-123456-123456-123456\n"
                    "other 654321-654321-654321-654321-654321-654321-654321-654321"};
  ASSERT_TRUE(r.run());
  // Both rounds fail the same way.
  EXPECT_EQ(
      r.count_logged("seat heartbeat failed: bad args: <device-token> / <recovery-key>\\nline two\\x01"), 2u);
  EXPECT_EQ(
      r.count_logged(
          "tamper report failed (kept for later): bad args: <device-token> / <recovery-key>\\nline two\\x01"),
      2u);
  EXPECT_EQ(
      r.count_logged(
          "bitlocker seal: failed at bitlocker.backup: powershell.exe exited 1:\\nother <recovery-key>"),
      1u);
  for (const std::string& line : r.logged) {
    EXPECT_EQ(line.find("tok-SECRET"), std::string::npos) << line;
    EXPECT_EQ(line.find("111111"), std::string::npos) << line;
    EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    EXPECT_EQ(line.find("654321"), std::string::npos) << line;
  }
}

TEST(SeatLogTextTest, CleansSecretsPasswordsAndControlCharacters) {
  struct Case {
    std::string text;
    std::string token;
    std::string key;
    std::string logged;
  };
  const Case cases[] = {
      {"plain", "tok", "", "plain"},
      {"tok and tok", "tok", "", "<device-token> and <device-token>"},
      {"no token given", "", "", "no token given"},
      {"a\tb\rc\x7f", "", "", "a\\tb\\rc\\x7f"},
      {"  num: 1\nkept\nnum: 2", "", "", "kept"},
      {"12345-123456", "", "", "12345-123456"},
      {"x000011-000022-000033-000044-000055-000066-000077-000088y", "", "", "x<recovery-key>y"},
      {"key KEY", "", "KEY", "key <recovery-key>"},
  };
  for (const Case& c : cases) EXPECT_EQ(seat_log_text(c.text, c.token, c.key), c.logged) << c.text;
}

}  // namespace
}  // namespace selk::guardian
