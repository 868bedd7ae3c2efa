#include "guardian/common/gate/gate_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto/base64.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;
using vantle::AccessSchedule;
using vantle::PasswordRecord;

constexpr int64_t kNow = 1'700'000'000'000;
// Records stand in for hashed secrets; no test here needs them to verify.
const PasswordRecord kPasswordRecord{"cGFzc3NhbHQ=", "cGFzc2hhc2g="};
const PasswordRecord kSentenceRecord{"c2VudHNhbHQ=", "c2VudGhhc2g="};

base::json::Value json(std::string_view text) { return base::json::parse(text).value(); }

struct ConfigGate {
  TempDir dir;
  GuardianState state;

  // A new gate; or, `configured`, one with the password on and stored, delayed access on, and
  // scheduled access on with one schedule, delay 120 and window 5.
  explicit ConfigGate(bool configured = false) {
    state.paths.state_dir = dir.path();
    state.gate.key_b64 = base::to_base64(std::vector<uint8_t>(32, 3));
    if (!configured) return;
    GateFile& gate = state.gate;
    gate.configured = true;
    gate.password = kPasswordRecord;
    gate.settings.delayed_enabled = true;
    gate.settings.scheduled_enabled = true;
    gate.settings.schedules = {{0, 9, 0, 30}};
  }
  GateFile& gate() { return state.gate; }
  base::Result<GateState> configure(std::string_view config, const std::optional<GateTicket>& ticket = {}) {
    return gate_configure(state, json(config), ticket, kNow);
  }
  GateTicket ticket(std::string_view action) {
    return mint_gate_ticket(gate().key_b64, action, "password", kNow).value();
  }
  std::string saved() const {
    return base::read_file(base::join_path(dir.path(), "gate.json")).value_or("<absent>");
  }
};

std::string code(const base::Result<GateState>& r) { return r.ok() ? "<accepted>" : r.error().code(); }

TEST(GateConfigureTest, FirstConfigurationNeedsNoTicket) {
  ConfigGate g;
  auto state = g.configure(R"({"password_record": {"salt_b64": "cGFzc3NhbHQ=", "hash_b64": "cGFzc2hhc2g="},
                               "settings": {"delay_mins": 5}})");
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_TRUE(g.gate().configured);
  EXPECT_EQ(g.gate().password, kPasswordRecord);
  EXPECT_EQ(g.gate().settings.delay_mins, 5u);
  EXPECT_EQ(state->methods, std::vector<std::string>{"password"});
  EXPECT_EQ(g.saved(), gate_file_text(g.gate()));
}

TEST(GateConfigureTest, PlainPasswordIsHashedAndNotKept) {
  ConfigGate g;
  ASSERT_TRUE(g.configure(R"({"password": "open sesame"})").ok());
  ASSERT_TRUE(g.gate().password.has_value());
  EXPECT_TRUE(g.gate().password->verify("open sesame"));
  EXPECT_EQ(g.saved().find("open sesame"), std::string::npos);
}

struct LooseningCase {
  const char* name;
  std::string config;
  bool needs_ticket;
  // A change to the configured gate before the request, for rows that start from a method off.
  void (*before)(GateFile&) = nullptr;
};

TEST(GateConfigureTest, LooseningTable) {
  const std::string record = R"({"salt_b64": "bmV3c2FsdA==", "hash_b64": "bmV3aGFzaA=="})";
  const LooseningCase cases[] = {
      {"nothing", "{}", false},
      {"the same settings again",
       R"({"settings": {"delayed_enabled": true, "scheduled_enabled": true,
                        "schedules": [{"weekday": 0, "hour": 9, "minute": 0, "duration_mins": 30}]}})",
       false},
      {"shorter delay", R"({"settings": {"delayed_enabled": true, "delay_mins": 60}})", true},
      {"longer delay", R"({"settings": {"delayed_enabled": true, "delay_mins": 180}})", false},
      {"longer window", R"({"settings": {"delayed_enabled": true, "window_mins": 6}})", true},
      {"shorter window", R"({"settings": {"delayed_enabled": true, "window_mins": 4}})", false},
      {"password removed", R"({"password": ""})", true},
      {"new password record", R"({"password_record": )" + record + "}", true},
      {"new sentence record", R"({"sentence_record": )" + record + "}", true},
      {"sentence switched on", R"({"settings": {"sentence_enabled": true, "delayed_enabled": true}})", true},
      {"no sentence stored, none given", R"({"sentence": "?! ."})", false},
      {"password switched off, delay stays",
       R"({"settings": {"password_enabled": false, "delayed_enabled": true}})", false},
      {"scheduled access off", R"({"settings": {"delayed_enabled": true}})", false},
      {"schedule added",
       R"({"settings": {"delayed_enabled": true, "scheduled_enabled": true,
                        "schedules": [{"weekday": 0, "hour": 9, "minute": 0, "duration_mins": 30},
                                      {"weekday": 1, "hour": 9, "minute": 0, "duration_mins": 30}]}})",
       true},
      {"schedule's minute changed",
       R"({"settings": {"delayed_enabled": true, "scheduled_enabled": true,
                        "schedules": [{"weekday": 0, "hour": 9, "minute": 1, "duration_mins": 30}]}})",
       true},
      {"schedule removed",
       R"({"settings": {"delayed_enabled": true, "scheduled_enabled": true, "schedules": []}})", false},
      // A method switched back on, each alone: the other settings as the gate holds them.
      {"password switched on",
       R"({"settings": {"password_enabled": true, "delayed_enabled": true, "scheduled_enabled": true,
                        "schedules": [{"weekday": 0, "hour": 9, "minute": 0, "duration_mins": 30}]}})",
       true, [](GateFile& g) { g.settings.password_enabled = false; }},
      {"delayed access switched on",
       R"({"settings": {"delayed_enabled": true, "scheduled_enabled": true,
                        "schedules": [{"weekday": 0, "hour": 9, "minute": 0, "duration_mins": 30}]}})",
       true, [](GateFile& g) { g.settings.delayed_enabled = false; }},
      {"scheduled access switched on with its old schedule",
       R"({"settings": {"delayed_enabled": true, "scheduled_enabled": true,
                        "schedules": [{"weekday": 0, "hour": 9, "minute": 0, "duration_mins": 30}]}})",
       true, [](GateFile& g) { g.settings.scheduled_enabled = false; }},
      {"scheduled access switched on without a schedule",
       R"({"settings": {"delayed_enabled": true, "scheduled_enabled": true, "schedules": []}})", false,
       [](GateFile& g) { g.settings.scheduled_enabled = false; }},
  };
  for (const LooseningCase& c : cases) {
    ConfigGate g(true);
    if (c.before) c.before(g.gate());
    auto without = g.configure(c.config);
    if (c.needs_ticket) {
      EXPECT_EQ(code(without), "gated") << c.name;
      ConfigGate again(true);
      if (c.before) c.before(again.gate());
      EXPECT_TRUE(again.configure(c.config, again.ticket("gate_configure")).ok()) << c.name;
    } else {
      EXPECT_TRUE(without.ok()) << c.name << ": " << without.error().message();
    }
  }
}

TEST(GateConfigureTest, TicketsThatAllowGateConfigure) {
  for (const char* action : {"gate_configure", "configure_gate", "loosen_protection", "break_glass"}) {
    ConfigGate g(true);
    EXPECT_TRUE(g.configure(R"({"password": ""})", g.ticket(action)).ok()) << action;
    EXPECT_FALSE(g.gate().password.has_value());
  }
  ConfigGate g(true);
  auto refused = g.configure(R"({"password": ""})", g.ticket("stop"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "a stop ticket does not allow gate_configure");
  EXPECT_EQ(g.gate().password, kPasswordRecord) << "a refusal changes nothing";
  EXPECT_EQ(g.saved(), "<absent>") << "nor writes anything";
}

TEST(GateConfigureTest, LimitsAreAppliedNotRefused) {
  struct Case {
    uint64_t delay_in, delay_out, window_in, window_out;
  };
  const Case cases[] = {
      {0, 120, 0, 5}, {100'000, 43'200, 5'000, 1'440}, {43'200, 43'200, 1'440, 1'440}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    vantle::AccessSettings s;
    s.delay_mins = c.delay_in;
    s.window_mins = c.window_in;
    vantle::AccessSettings limited = vantle::limit_access_settings(s);
    EXPECT_EQ(limited.delay_mins, c.delay_out) << c.delay_in;
    EXPECT_EQ(limited.window_mins, c.window_out) << c.window_in;
  }

  vantle::AccessSettings s;
  s.schedules = {{7, 9, 0, 30},   {0, 24, 0, 30}, {0, 9, 60, 30},    {0, 9, 0, 0},
                 {0, 9, 0, 1441}, {-2, 9, 0, 30}, {-1, 23, 59, 1440}};
  for (int i = 0; i < 25; ++i)
    s.schedules.push_back({static_cast<int8_t>(i % 7), 10, static_cast<uint8_t>(i), 5});
  vantle::AccessSettings limited = vantle::limit_access_settings(s);
  ASSERT_EQ(limited.schedules.size(), 20u);
  EXPECT_EQ(limited.schedules[0], (AccessSchedule{-1, 23, 59, 1440}));
  EXPECT_EQ(limited.schedules[19].minute, 18);
}

TEST(GateConfigureTest, SentencesAreCheckedNormalisedAndKeptAsWritten) {
  const std::string weak_message = "a pass-sentence needs at least 4 words";
  for (const char* weak : {"one two three", "one, two! three", "  one   two three  "}) {
    ConfigGate g;
    auto r = g.configure(std::string(R"({"sentence": ")") + weak + "\"}");
    ASSERT_FALSE(r.ok()) << weak;
    EXPECT_EQ(r.error().code(), "weak_sentence");
    EXPECT_EQ(r.error().message(), weak_message);
  }
  ConfigGate g;
  ASSERT_TRUE(g.configure(R"({"sentence": "  I  choose, Freely! to stop "})").ok());
  EXPECT_EQ(g.gate().sentence_text, "I choose, Freely! to stop");
  ASSERT_TRUE(g.gate().sentence.has_value());
  EXPECT_TRUE(verify_sentence("i choose freely to stop", *g.gate().sentence));
  EXPECT_TRUE(g.gate().settings.sentence_enabled);
  EXPECT_TRUE(g.gate().settings.password_enabled) << "the defaults of a new gate";

  // Only punctuation removes the stored sentence; with a sentence stored that needs a ticket.
  ConfigGate stored(true);
  stored.gate().sentence = kSentenceRecord;
  stored.gate().sentence_text = "old words here now";
  EXPECT_EQ(code(stored.configure(R"({"sentence": "?! ."})")), "gated");
  ASSERT_TRUE(stored.configure(R"({"sentence": "?! ."})", stored.ticket("gate_configure")).ok());
  EXPECT_FALSE(stored.gate().sentence.has_value());
  EXPECT_FALSE(stored.gate().sentence_text.has_value());
}

TEST(GateConfigureTest, StoredSecretAlwaysKeepsAWayIn) {
  struct Case {
    bool password;
    bool sentence;
    bool password_enabled;
    bool sentence_enabled;
  };
  const Case cases[] = {{true, false, true, false}, {false, true, false, true}, {true, true, true, false}};
  for (const Case& c : cases) {
    ConfigGate g;
    if (c.password) g.gate().password = kPasswordRecord;
    if (c.sentence) g.gate().sentence = kSentenceRecord;
    ASSERT_TRUE(g.configure(R"({"settings": {"password_enabled": false, "sentence_enabled": false}})").ok());
    EXPECT_EQ(g.gate().settings.password_enabled, c.password_enabled);
    EXPECT_EQ(g.gate().settings.sentence_enabled, c.sentence_enabled);
  }
}

TEST(GateConfigureTest, TurningOffTheOnlyMethodNeedsATicketThenTheGateIsOpen) {
  ConfigGate g;
  g.gate().configured = true;
  g.gate().settings.password_enabled = false;
  g.gate().settings.delayed_enabled = true;
  const char* off = R"({"settings": {"password_enabled": false}})";
  EXPECT_EQ(code(g.configure(off)), "gated");
  ASSERT_TRUE(g.configure(off, g.ticket("gate_configure")).ok());
  EXPECT_FALSE(gate_requires_tickets(g.gate()));
}

TEST(GateConfigureTest, PendingRequestFollowsDelayedAccess) {
  ConfigGate keep(true);
  keep.gate().delay = DelayRequest{kNow - 5, 1234};
  ASSERT_TRUE(keep.configure(R"({"settings": {"delayed_enabled": true, "delay_mins": 200}})").ok());
  EXPECT_EQ(keep.gate().delay, (DelayRequest{kNow - 5, 1234}));

  ConfigGate drop(true);
  drop.gate().delay = DelayRequest{kNow - 5, 1234};
  ASSERT_TRUE(drop.configure(R"({"settings": {"password_enabled": true}})").ok());
  EXPECT_FALSE(drop.gate().delay.has_value());
}

TEST(GateConfigureTest, HouseholdAndMalformedConfigurations) {
  ConfigGate governed(true);
  governed.gate().cloud_governed = true;
  auto managed = governed.configure(R"({"password": ""})", governed.ticket("gate_configure"));
  ASSERT_FALSE(managed.ok());
  EXPECT_EQ(managed.error().code(), "managed");
  EXPECT_EQ(managed.error().message(),
            "this device is managed by your household: change it in the Selk portal");
  EXPECT_TRUE(governed.gate().password.has_value());

  ConfigGate g;
  auto bad = g.configure(R"({"settings": 5})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code(), "bad_config");
  EXPECT_EQ(bad.error().message(),
            "gate settings: invalid type: integer `5`, expected struct AccessSettings");
  EXPECT_EQ(g.saved(), "<absent>") << "nothing is written";
  EXPECT_FALSE(g.gate().configured);
  EXPECT_TRUE(g.configure(R"({"password": null, "sentence": null, "unknown": [1]})").ok());
}

}  // namespace
}  // namespace selk::guardian
