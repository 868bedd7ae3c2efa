#include "guardian/common/gate/gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/codec.h"
#include "base/crypto/base64.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/config/pass_sentence.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;

constexpr int64_t kStart = 1'700'000'000'000;
constexpr char kPassword[] = "correct horse";
constexpr char kSentence[] = "the quick brown fox jumps";

// scrypt is slow on purpose: each record is made once for the whole program.
const vantle::PasswordRecord& password_record() {
  static const vantle::PasswordRecord record = vantle::PasswordRecord::create(kPassword).value();
  return record;
}
const vantle::PasswordRecord& sentence_record() {
  static const vantle::PasswordRecord record =
      vantle::PasswordRecord::create(vantle::normalize_sentence(kSentence)).value();
  return record;
}

// Answers every question with `open`.
class FakeScheduleClock final : public ScheduleClock {
 public:
  explicit FakeScheduleClock(bool open) : open_(open) {}
  bool schedule_open(const std::vector<vantle::AccessSchedule>&, int64_t) const override { return open_; }

 private:
  bool open_;
};

// A configured gate with a password and a pass-sentence in a state whose folder is temporary.
struct Gate {
  TempDir dir;
  GuardianState state;
  base::FakeClock clock{kStart};

  Gate() {
    state.paths.state_dir = dir.path();
    GateFile& g = state.gate;
    g.key_b64 = base::to_base64(std::vector<uint8_t>(32, 9));
    g.configured = true;
    g.settings.sentence_enabled = true;
    g.password = password_record();
    g.sentence = sentence_record();
  }
  GateFile& gate() { return state.gate; }
  int64_t now() const { return clock.now_ms(); }

  base::Result<GateTicketAnswer> unlock(std::string_view method, std::string_view secret = "",
                                        std::string_view action = "stop") {
    return gate_unlock(state, action, method, secret, now());
  }
  std::string saved() const {
    return base::read_file(base::join_path(dir.path(), "gate.json")).value_or("<absent>");
  }
};

struct Refusal {
  std::string code;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

template <typename T>
Refusal refusal(const base::Result<T>& result) {
  if (result.ok()) return {"<accepted>", ""};
  return {result.error().code(), result.error().message()};
}

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.code << ": " << r.message; }

const Refusal kWrong{"denied", "that is not it"};

TEST(GateUnlockTest, LockOutAfterFiveWrongAttemptsThenLonger) {
  Gate g;
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(refusal(g.unlock("password", "nope")), kWrong) << i;
  EXPECT_EQ(g.gate().failures, 4u);
  EXPECT_EQ(refusal(g.unlock("sentence", "nope")), kWrong) << "the fifth, of either kind";
  EXPECT_EQ(g.gate().failures, 0u);
  EXPECT_EQ(g.gate().lockouts, 1u);
  const int64_t until = kStart + 60'000;
  EXPECT_EQ(g.gate().locked_out_until_ms, until);
  EXPECT_EQ(g.saved(), gate_file_text(g.gate())) << "written after every attempt";

  g.clock.advance_ms(59'999);
  ASSERT_TRUE(base::remove_file(base::join_path(g.dir.path(), "gate.json")).ok());
  const Refusal locked{"locked_out", "too many wrong attempts: try again after " + std::to_string(until)};
  EXPECT_EQ(refusal(g.unlock("password", kPassword)), locked) << "right, but refused unchecked";
  EXPECT_EQ(refusal(g.unlock("sentence", "nope")), locked);
  EXPECT_EQ(g.gate().failures, 0u) << "not counted";
  EXPECT_EQ(g.saved(), "<absent>") << "a try refused during a lock-out changes nothing, so writes nothing";
  EXPECT_EQ(gate_status(g.state, g.now()).locked_out_until_ms, until);

  g.clock.advance_ms(1);
  EXPECT_FALSE(gate_status(g.state, g.now()).locked_out_until_ms.has_value());
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(refusal(g.unlock("password", "nope")), kWrong) << i;
  EXPECT_EQ(g.gate().locked_out_until_ms, g.now() + 120'000);
  EXPECT_EQ(g.gate().lockouts, 2u);

  // A right password after the lock-out clears the count: the next lock-out is a minute again.
  g.clock.advance_ms(120'000);
  ASSERT_TRUE(g.unlock("password", kPassword).ok());
  EXPECT_EQ(g.gate().lockouts, 0u);
  EXPECT_FALSE(g.gate().locked_out_until_ms.has_value());
}

TEST(GateUnlockTest, OtherMethodsWorkDuringALockOutAndLeaveItAlone) {
  Gate g;
  g.gate().settings.delayed_enabled = true;
  g.gate().settings.scheduled_enabled = true;
  g.gate().settings.schedules = {{-1, 9, 0, 30}};
  g.state.schedule_check = std::make_unique<FakeScheduleClock>(true);
  g.gate().delay = DelayRequest{kStart - 7'300'000, 7'300'000};
  g.gate().open_until_ms = kStart + 1000;
  g.gate().failures = 2;
  g.gate().lockouts = 3;
  g.gate().locked_out_until_ms = kStart + 100'000;

  auto session = g.unlock("session");
  ASSERT_TRUE(session.ok()) << session.error().message();
  EXPECT_EQ(session->ticket.method, "session");
  for (const char* method : {"delay", "schedule"}) {
    auto answer = g.unlock(method, "ignored");
    ASSERT_TRUE(answer.ok()) << method << ": " << answer.error().message();
    EXPECT_EQ(answer->ticket.method, method);
    EXPECT_EQ(answer->state.open_until_ms, g.now() + kOpenWindowMs);
  }
  EXPECT_EQ(g.gate().failures, 2u);
  EXPECT_EQ(g.gate().lockouts, 3u);
  EXPECT_EQ(g.gate().locked_out_until_ms, kStart + 100'000);
}

TEST(GateUnlockTest, RightSecretsOpenTheGateForFifteenMinutes) {
  struct Case {
    const char* method;
    const char* secret;
  };
  const Case cases[] = {
      {"password", kPassword},
      {"sentence", kSentence},
      {"sentence", "  The QUICK, brown fox: jumps?!  "},
      {"sentence", "\"the\" quick 'brown'  fox; jumps."},
  };
  for (const Case& c : cases) {
    Gate g;
    g.gate().failures = 3;
    auto answer = g.unlock(c.method, c.secret, "loosen_settings");
    ASSERT_TRUE(answer.ok()) << c.secret << ": " << answer.error().message();
    EXPECT_EQ(answer->ticket.action, "loosen_settings");
    EXPECT_EQ(answer->ticket.method, c.method);
    EXPECT_EQ(answer->ticket.issued_ms, kStart);
    EXPECT_TRUE(verify_gate_ticket(g.gate(), answer->ticket, "loosen_settings", kStart).ok());
    EXPECT_EQ(g.gate().open_until_ms, kStart + 900'000);
    EXPECT_EQ(answer->state.open_until_ms, kStart + 900'000);
    EXPECT_EQ(g.gate().failures, 0u);
  }
  Gate g;
  EXPECT_EQ(refusal(g.unlock("sentence", "the quick brown fox")), kWrong);
}

TEST(GateUnlockTest, ConcurrentWrongPasswordsAreCountedOneByOne) {
  Gate g;
  const int64_t now = g.now();
  std::shared_ptr<GuardianCell> cell = share_guardian_state(std::move(g.state));
  constexpr int kTries = 24;
  std::vector<std::string> codes(kTries);
  std::vector<std::thread> tries;
  for (int i = 0; i < kTries; ++i) {
    tries.emplace_back([&, i] {
      auto held = cell->lock();
      base::Result<GateTicketAnswer> answer = gate_unlock(*held, "stop", "password", "nope", now);
      codes[i] = answer.ok() ? "<accepted>" : answer.error().code();
    });
  }
  for (std::thread& t : tries) t.join();
  // Each try is checked and counted in one hold of the state lock: the fifth starts the lock-out,
  // and no try that came meanwhile was checked.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "denied"), 5);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "locked_out"), kTries - 5);
  EXPECT_EQ(cell->lock()->gate.lockouts, 1u);
}

TEST(GateUnlockTest, RefusalsTable) {
  struct Case {
    const char* name;
    void (*setup)(GateFile&);
    const char* action;
    const char* method;
    Refusal expected;
  };
  const std::string long_action(33, 'a');
  const Case cases[] = {
      {"capital", [](GateFile&) {}, "Stop", "password", {"bad_action", "not an action: \"Stop\""}},
      {"digit", [](GateFile&) {}, "stop1", "password", {"bad_action", "not an action: \"stop1\""}},
      {"hyphen", [](GateFile&) {}, "stop-it", "password", {"bad_action", "not an action: \"stop-it\""}},
      {"empty", [](GateFile&) {}, "", "password", {"bad_action", "not an action: \"\""}},
      {"quotes and controls",
       [](GateFile&) {},
       "a\"b\\c\n\x01",
       "password",
       {"bad_action", "not an action: \"a\\\"b\\\\c\\n\\u{1}\""}},
      {"action checked before the household",
       [](GateFile& g) { g.cloud_governed = true; },
       "Stop",
       "delay",
       {"bad_action", "not an action: \"Stop\""}},
      {"household",
       [](GateFile& g) { g.cloud_governed = true; },
       "stop",
       "password",
       {"managed", "this device is managed by your household: ask in the Selk portal"}},
      {"unknown method", [](GateFile&) {}, "stop", "pin", {"bad_method", "unknown method \"pin\""}},
      {"method in capitals",
       [](GateFile&) {},
       "stop",
       "Password",
       {"bad_method", "unknown method \"Password\""}},
      {"password off",
       [](GateFile& g) { g.settings.password_enabled = false; },
       "stop",
       "password",
       {"not_enabled", "the password is not set up"}},
      {"no password",
       [](GateFile& g) { g.password.reset(); },
       "stop",
       "password",
       {"not_enabled", "the password is not set up"}},
      {"sentence off",
       [](GateFile& g) { g.settings.sentence_enabled = false; },
       "stop",
       "sentence",
       {"not_enabled", "the pass-sentence is not set up"}},
      {"no request",
       [](GateFile& g) { g.settings.delayed_enabled = true; },
       "stop",
       "delay",
       {"denied", "the delayed-access window is not open"}},
      {"schedules off", [](GateFile&) {}, "stop", "schedule", {"denied", "no scheduled window is open now"}},
      {"timed without either",
       [](GateFile&) {},
       "stop",
       "timed",
       {"denied", "no scheduled window is open now"}},
      {"session without a window", [](GateFile&) {}, "stop", "session", {"denied", "the gate is not open"}},
      {"session after the window",
       [](GateFile& g) { g.open_until_ms = kStart; },
       "stop",
       "session",
       {"denied", "the gate is not open"}},
  };
  for (const Case& c : cases) {
    Gate g;
    c.setup(g.gate());
    g.state.gate_saved_ms = 0;
    EXPECT_EQ(refusal(g.unlock(c.method, "x", c.action)), c.expected) << c.name;
    EXPECT_EQ(g.state.gate_saved_ms, 0) << c.name << ": a refusal that changes nothing writes nothing";
    EXPECT_EQ(g.saved(), "<absent>") << c.name;
  }
  Gate g;
  EXPECT_EQ(refusal(g.unlock("password", "", long_action)).code, "bad_action");
  EXPECT_TRUE(valid_action_word(std::string(32, '_')));
  EXPECT_TRUE(valid_action_word("stop_monitor"));
}

TEST(GateUnlockTest, ScheduleNeedsBothTheSettingAndAnOpenWindow) {
  struct Case {
    bool enabled;
    int clock;  // -1 none, 0 closed, 1 open
    bool opens;
  };
  const Case cases[] = {{true, 1, true}, {true, 0, false}, {true, -1, false}, {false, 1, false}};
  for (const Case& c : cases) {
    Gate g;
    g.gate().settings.scheduled_enabled = c.enabled;
    g.gate().settings.schedules = {{0, 9, 0, 30}};
    if (c.clock >= 0) g.state.schedule_check = std::make_unique<FakeScheduleClock>(c.clock == 1);
    auto answer = g.unlock("schedule");
    EXPECT_EQ(answer.ok(), c.opens) << c.enabled << " " << c.clock;
  }
}

TEST(GateUnlockTest, UnconfiguredGateMintsOpenTicketsForAnything) {
  for (bool configured_without_methods : {false, true}) {
    Gate g;
    g.gate() = GateFile{};
    g.gate().key_b64 = base::to_base64(std::vector<uint8_t>(32, 1));
    if (configured_without_methods) {
      g.gate().configured = true;
      g.gate().settings.password_enabled = false;
    }
    for (const char* method : {"password", "pin", "session"}) {
      auto answer = g.unlock(method, "whatever");
      ASSERT_TRUE(answer.ok()) << method;
      EXPECT_EQ(answer->ticket.method, "open");
      EXPECT_FALSE(answer->state.open_until_ms.has_value());
    }
    EXPECT_FALSE(g.gate().open_until_ms.has_value());
  }
}

TEST(GateUnlockTest, SessionTicketLeavesTheWindowAndLockClosesIt) {
  Gate g;
  ASSERT_TRUE(g.unlock("password", kPassword).ok());
  g.clock.advance_ms(60'000);
  auto session = g.unlock("session", "", "pause");
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->ticket.issued_ms, kStart + 60'000);
  EXPECT_EQ(g.gate().open_until_ms, kStart + 900'000);
  base::Result<GateState> locked = gate_lock(g.state, g.now());
  ASSERT_TRUE(locked.ok());
  EXPECT_FALSE(locked->open_until_ms.has_value());
  EXPECT_EQ(refusal(g.unlock("session")), (Refusal{"denied", "the gate is not open"}));
}

TEST(GateDelayTest, WindowOpensAfterTheDelayForTheWindowLength) {
  struct Case {
    int64_t elapsed_ms;
    bool open;
  };
  // delay_mins 120, window_mins 5.
  const Case cases[] = {{7'199'999, false}, {7'200'000, true}, {7'499'999, true}, {7'500'000, false}};
  for (const Case& c : cases) {
    Gate g;
    g.gate().settings.delayed_enabled = true;
    g.gate().delay = DelayRequest{kStart - 10, c.elapsed_ms};
    auto answer = g.unlock("delay");
    EXPECT_EQ(answer.ok(), c.open) << c.elapsed_ms;
    EXPECT_EQ(g.gate().delay.has_value(), !c.open) << "an unlock uses the request up";
  }
}

TEST(GateDelayTest, TickerCountsRunTimeAndDropsAPassedWindow) {
  Gate g;
  g.gate().settings.delayed_enabled = true;
  auto first = gate_request_delay(g.state, g.now());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->delay_ready_ms, kStart + 7'200'000);

  g.clock.advance_ms(1000);
  advance_delay(g.state, g.now(), 1000);
  g.clock.set_wall_ms(kStart + 86'400'000);  // the wall clock jumps a day: nothing moves
  advance_delay(g.state, g.now(), -5);
  ASSERT_TRUE(gate_request_delay(g.state, g.now()).ok());
  EXPECT_EQ(g.gate().delay, (DelayRequest{kStart, 1000})) << "asking again keeps the first request";
  EXPECT_EQ(gate_status(g.state, g.now()).delay_ready_ms, g.now() + 7'199'000);

  advance_delay(g.state, g.now(), 7'498'999);
  EXPECT_EQ(g.gate().delay->elapsed_ms, 7'499'999);
  advance_delay(g.state, g.now(), 1);
  EXPECT_FALSE(g.gate().delay.has_value());
}

TEST(GateDelayTest, PendingRequestIsWrittenEveryThirtySeconds) {
  Gate g;
  g.gate().settings.delayed_enabled = true;
  g.gate().delay = DelayRequest{kStart, 0};
  g.state.gate_saved_ms = kStart;
  advance_delay(g.state, kStart + 29'999, 29'999);
  EXPECT_EQ(g.saved(), "<absent>");
  advance_delay(g.state, kStart + 30'000, 1);
  EXPECT_EQ(g.state.gate_saved_ms, kStart + 30'000);
  EXPECT_EQ(g.saved(), gate_file_text(g.gate()));
  EXPECT_EQ(g.gate().delay->elapsed_ms, 30'000);

  // Without a request nothing is counted or written.
  g.gate().delay.reset();
  advance_delay(g.state, kStart + 90'000, 60'000);
  EXPECT_EQ(g.state.gate_saved_ms, kStart + 30'000);
}

TEST(GateDelayTest, TimedPrefersAnOpenDelayWindow) {
  Gate g;
  g.gate().settings.delayed_enabled = true;
  g.gate().settings.scheduled_enabled = true;
  g.gate().settings.schedules = {{-1, 0, 0, 1440}};
  g.state.schedule_check = std::make_unique<FakeScheduleClock>(true);
  g.gate().delay = DelayRequest{kStart, 7'200'000};
  auto timed = g.unlock("timed");
  ASSERT_TRUE(timed.ok());
  EXPECT_EQ(timed->ticket.method, "delay");
  EXPECT_FALSE(g.gate().delay.has_value());
  auto again = g.unlock("timed");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->ticket.method, "schedule");
}

TEST(GateDelayTest, RequestRefusalsAndCancel) {
  Gate g;
  EXPECT_EQ(refusal(gate_request_delay(g.state, g.now())),
            (Refusal{"not_enabled", "delayed access is not set up"}));
  g.gate().settings.delayed_enabled = true;
  g.gate().cloud_governed = true;
  EXPECT_EQ(refusal(gate_request_delay(g.state, g.now())),
            (Refusal{"managed", "this device is managed by your household: ask in the Selk portal"}));
  EXPECT_EQ(g.saved(), "<absent>") << "a refusal that changes nothing writes nothing";
  g.gate().delay = DelayRequest{kStart, 5};
  base::Result<GateState> state = gate_cancel_delay(g.state, g.now());
  ASSERT_TRUE(state.ok());
  EXPECT_FALSE(g.gate().delay.has_value()) << "cancelling works on a household-governed gate too";
  EXPECT_EQ(state->methods, std::vector<std::string>{"partner"});
  EXPECT_TRUE(state->cloud_governed);
}

TEST(GateStateTest, FreshGateWritesMethodsAndTheHouseholdFlagOnly) {
  GateFile fresh;
  EXPECT_EQ(base::json::to_compact_text(gate_state(fresh, kStart)),
            R"({"methods":[],"cloud_governed":false})");
  GateFile busy;
  busy.settings.delayed_enabled = true;
  busy.open_until_ms = kStart + 5;
  busy.delay = DelayRequest{kStart, 100};
  busy.locked_out_until_ms = kStart + 7;
  EXPECT_EQ(base::json::to_compact_text(gate_state(busy, kStart)),
            R"({"methods":["delay"],"open_until_ms":1700000000005,"delay_ready_ms":1700007199900,)"
            R"("locked_out_until_ms":1700000000007,"cloud_governed":false})");
  auto back = base::json::from_text<GateState>(
      R"({"methods":["delay"],"open_until_ms":null,"cloud_governed":false})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, (GateState{{"delay"}, std::nullopt, std::nullopt, std::nullopt, false}));
}

TEST(GateStateTest, LockOutLengths) {
  const std::pair<uint32_t, int64_t> cases[] = {
      {0, 60'000},    {1, 120'000},    {2, 240'000},    {5, 1'920'000},
      {6, 3'600'000}, {10, 3'600'000}, {11, 3'600'000}, {4'000'000'000u, 3'600'000}};
  for (const auto& [lockouts, length] : cases) EXPECT_EQ(lockout_length_ms(lockouts), length) << lockouts;
}

}  // namespace
}  // namespace selk::guardian
