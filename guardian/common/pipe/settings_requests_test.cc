#include "guardian/common/pipe/settings_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "base/codec.h"
#include "guardian/testing/request_fixture.h"
#include "vantle/config/governed_settings.h"
#include "vantle/store/household_policy.h"

namespace selk::guardian {
namespace {

namespace json = base::json;
using testing::outcome;
using testing::RequestFixture;
using vantle::GovernedSettings;

constexpr int64_t kNow = testing::kRequestNow;

json::Value parse(const char* text) { return json::parse(text).value(); }

GovernedSettings strict_settings() {
  GovernedSettings g = GovernedSettings::from_config(vantle::VantleConfig{});
  g.strictness = vantle::Firmness::kStrict;
  return g;
}

json::Value settings_value(GovernedSettings g) { return vantle::governed_settings_to_value(g); }

// A state whose approved copy is the strict settings, on a gate that checks tickets.
struct WithApproved : RequestFixture {
  WithApproved() {
    require_tickets();
    EXPECT_TRUE(save_approved_settings(state, settings_value(strict_settings())).ok());
  }
  GuardianToApp propose(json::Value settings, std::optional<vantle::GateTicket> ticket = std::nullopt) {
    return call(vantle::ProposeSettingsRequest{std::move(settings), std::move(ticket)});
  }
};

TEST(ProposeSettingsTest, TheFirstCopyIsStoredAsItIsWithoutItsClaimedVersionOnAnOpenGate) {
  RequestFixture f;
  const json::Value first = parse(R"({"source": "cloud", "policy_version": 99, "anything": [1]})");
  GuardianToApp reply = f.call(vantle::ProposeSettingsRequest{first, std::nullopt});
  EXPECT_EQ(reply, settings_reply(f.state));
  EXPECT_EQ(f.state.approved.settings, first);
  EXPECT_EQ(f.state.approved.version, 1u);
  EXPECT_FALSE(f.state.approved.policy_version);
}

TEST(ProposeSettingsTest, AFirstCopyOnAGateThatChecksTicketsIsJudgedAgainstTheDefaults) {
  struct Case {
    const char* name;
    std::function<json::Value()> proposal;
    const char* ticket;  // an action, or null for none
    std::string outcome;
  };
  const GovernedSettings defaults = GovernedSettings::from_config(vantle::VantleConfig{});
  const Case cases[] = {
      {"the defaults", [&] { return settings_value(defaults); }, nullptr, "settings"},
      {"tighter than the defaults", [] { return settings_value(strict_settings()); }, nullptr, "settings"},
      {"looser than the defaults",
       [&] {
         GovernedSettings g = defaults;
         g.strictness = vantle::Firmness::kGentle;
         return settings_value(g);
       },
       nullptr, "gated: settings needs the access gate first"},
      {"looser, with a settings ticket",
       [&] {
         GovernedSettings g = defaults;
         g.strictness = vantle::Firmness::kGentle;
         return settings_value(g);
       },
       "settings", "settings"},
      {"not settings at all", [] { return parse(R"({"anything": [1]})"); }, nullptr,
       "gated: settings needs the access gate first"},
  };
  for (const Case& c : cases) {
    RequestFixture f;
    f.require_tickets();
    std::optional<vantle::GateTicket> ticket;
    if (c.ticket) ticket = f.ticket(c.ticket);
    const json::Value proposal = c.proposal();
    GuardianToApp reply = f.call(vantle::ProposeSettingsRequest{proposal, ticket});
    EXPECT_EQ(outcome(reply), c.outcome) << c.name;
    const bool stored = c.outcome == "settings";
    EXPECT_EQ(f.state.approved.version, stored ? 1u : 0u) << c.name;
    if (stored) {
      EXPECT_EQ(f.state.approved.settings, proposal) << c.name;
    } else {
      EXPECT_EQ(f.file("settings.json"), "(none)") << c.name;
    }
  }
}

TEST(ProposeSettingsTest, TheAppsOwnProposals) {
  struct Case {
    const char* name;
    std::function<void(GovernedSettings&)> change;
    const char* ticket;  // an action, or null for none
    std::string outcome;
    bool stored;
    bool gate_written;  // only a spent single-use ticket changes the gate
  };
  const Case cases[] = {
      {"equal", [](GovernedSettings&) {}, nullptr, "settings", false, false},
      {"tighter", [](GovernedSettings& g) { g.capture_keystrokes = !g.capture_keystrokes; }, nullptr,
       "settings", true, false},
      {"looser without a ticket", [](GovernedSettings& g) { g.strictness = vantle::Firmness::kGentle; },
       nullptr, "gated: settings needs the access gate first", false, false},
      {"looser with a settings ticket", [](GovernedSettings& g) { g.strictness = vantle::Firmness::kGentle; },
       "settings", "settings", true, false},
      {"looser with a loosen_protection ticket",
       [](GovernedSettings& g) { g.strictness = vantle::Firmness::kGentle; }, "loosen_protection", "settings",
       true, false},
      {"looser with a stop ticket", [](GovernedSettings& g) { g.strictness = vantle::Firmness::kGentle; },
       "stop", "wrong_ticket: a stop ticket does not allow settings", false, false},
  };
  for (const Case& c : cases) {
    WithApproved f;
    f.remove("gate.json");
    GovernedSettings proposed = strict_settings();
    c.change(proposed);
    const uint64_t version = f.state.approved.version;
    std::optional<vantle::GateTicket> ticket;
    if (c.ticket) ticket = f.ticket(c.ticket);
    GuardianToApp reply = f.propose(settings_value(proposed), ticket);
    EXPECT_EQ(outcome(reply), c.outcome) << c.name;
    EXPECT_EQ(f.state.approved.version, c.stored ? version + 1 : version) << c.name;
    if (c.stored) {
      EXPECT_EQ(f.state.approved.settings, settings_value(proposed)) << c.name;
      EXPECT_EQ(reply, settings_reply(f.state)) << c.name;
    }
    EXPECT_EQ(f.file("gate.json") != "(none)", c.gate_written) << c.name;
  }
}

// The household's document as its backend answers, with its policy version.
json::Value household_document(uint64_t version, const char* strictness) {
  return parse(("{\"policyVersion\": " + std::to_string(version) + ", \"policy\": {\"strictness\": \"" +
                strictness + "\", \"intervalSecs\": 9}}")
                   .c_str());
}

// What the app proposes after its household sync: its settings (the approved copy) with the
// document applied, marked as the household's.
json::Value app_household_proposal(const json::Value& document, uint64_t claimed_version) {
  vantle::VantleConfig config;
  strict_settings().apply_to(config);
  (void)vantle::parse_household_policy(config, document, kNow);
  json::Value value = vantle::governed_settings_to_value(GovernedSettings::from_config(config));
  value.as_object().set("source", json::Value("cloud"));
  value.as_object().set("policy_version", json::Value(claimed_version));
  return value;
}

TEST(ProposeSettingsTest, AGenuineHouseholdProposalIsStoredWithItsVersionOnce) {
  WithApproved f;
  f.state.gate.cloud_governed = true;
  f.state.household_document = household_document(5, "gentle");
  const json::Value proposal = app_household_proposal(*f.state.household_document, 5);
  GuardianToApp reply = f.propose(proposal);
  EXPECT_EQ(outcome(reply), "settings");
  EXPECT_EQ(f.state.approved.settings, proposal);
  EXPECT_EQ(f.state.approved.policy_version, 5u);
  EXPECT_EQ(f.state.approved.version, 2u);

  EXPECT_EQ(outcome(f.propose(proposal)), "stale: an older household policy than the one in force");
  EXPECT_EQ(f.state.approved.version, 2u);

  // The household moves on; the guardian's own round fetched the new document.
  f.state.household_document = household_document(6, "firm");
  EXPECT_EQ(outcome(f.propose(app_household_proposal(*f.state.household_document, 6))), "settings");
  EXPECT_EQ(f.state.approved.policy_version, 6u);
}

TEST(ProposeSettingsTest, AForgedHouseholdProposalNeverLoosensWithoutATicket) {
  struct Case {
    const char* name;
    bool governed;
    std::optional<uint64_t> fetched;  // the document the guardian's round fetched
    uint64_t claimed;
    std::string outcome;
  };
  const std::string gated = "gated: settings needs the access gate first";
  const std::string ask_first =
      "managed: the guardian checks household policy 9 with the household first; offer it again in a moment";
  const Case cases[] = {
      {"a governed gate, nothing fetched yet", true, std::nullopt, 9, ask_first},
      {"a governed gate, a newer version than fetched", true, 5, 9, ask_first},
      {"a governed gate, the fetched version but other content", true, 9, 9, gated},
      {"a governed gate, an older version", true, 9, 3, gated},
      {"no household", false, std::nullopt, 9, gated},
      {"no household, a huge version", false, std::nullopt, std::numeric_limits<uint64_t>::max(), gated},
  };
  for (const Case& c : cases) {
    WithApproved f;
    f.state.gate.cloud_governed = c.governed;
    f.state.seat_round_now = false;
    if (c.fetched) f.state.household_document = household_document(*c.fetched, "strict");
    // Looser than both the approved copy and the household's document.
    json::Value forged = app_household_proposal(household_document(c.claimed, "gentle"), c.claimed);
    EXPECT_EQ(outcome(f.propose(forged)), c.outcome) << c.name;
    EXPECT_EQ(f.state.approved.version, 1u) << c.name;
    EXPECT_FALSE(f.state.approved.policy_version) << c.name;
    EXPECT_EQ(f.state.seat_round_now, c.outcome == ask_first) << c.name;
  }
}

TEST(ProposeSettingsTest, AForgedVersionNeverMakesLaterHouseholdProposalsStale) {
  WithApproved f;
  // On an open gate a forged household proposal that does not loosen is stored as the app's own.
  f.state.gate = GateFile{f.state.gate.key_b64};
  GovernedSettings tighter = strict_settings();
  tighter.capture_keystrokes = !tighter.capture_keystrokes;
  json::Value forged = settings_value(tighter);
  forged.as_object().set("source", json::Value("cloud"));
  forged.as_object().set("policy_version", json::Value(std::numeric_limits<uint64_t>::max()));
  EXPECT_EQ(outcome(f.propose(forged)), "settings");
  EXPECT_FALSE(f.state.approved.policy_version);
}

TEST(ProposeSettingsTest, BothProgramsHashOnePairedCopyAlike) {
  WithApproved f;
  f.state.gate.cloud_governed = true;
  f.state.household_document = household_document(5, "gentle");
  const json::Value proposal = app_household_proposal(*f.state.household_document, 5);
  ASSERT_EQ(outcome(f.propose(proposal)), "settings");
  // The app hashes the governed settings alone, without the household's marks beside them.
  vantle::VantleConfig config;
  strict_settings().apply_to(config);
  (void)vantle::parse_household_policy(config, *f.state.household_document, kNow);
  const std::string app_hash = vantle::governed_settings_hash(GovernedSettings::from_config(config));
  EXPECT_EQ(f.state.approved.hash, app_hash);
  vantle::AppStatus status;
  status.settings_hash = app_hash;
  EXPECT_EQ(outcome(f.call(vantle::HeartbeatRequest{status})), "ok");
  EXPECT_TRUE(f.state.tamper.recent_tamper.empty());
}

TEST(SettingsKeysLoosenTest, KeyByKey) {
  struct Case {
    const char* approved;
    const char* proposed;
    bool loosens;
  };
  const Case cases[] = {
      {R"({"a": 1})", R"({"a": 1})", false},
      {R"({"a": 1})", R"({"a": 1, "policy_version": 3, "settings_version": 2, "source": "x"})", false},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", true},
      {R"({"a": 1, "b": 2})", R"({"a": 1})", true},
      {R"({"a": 1})", R"({"a": 2})", true},
      {R"({"firmness": 3})", R"({"firmness": 3.5})", false},
      {R"({"firmness": 3})", R"({"firmness": 2})", true},
      {R"({"firmness": 3})", R"({"firmness": "4"})", true},
      {R"({"firmness": 3})", R"({})", true},
      {R"({"firmness": -1})", R"({"firmness": 0})", false},
      {R"({"strictness": "firm"})", R"({"strictness": "strict"})", false},
      {R"({"strictness": "firm"})", R"({"strictness": "gentle"})", true},
      {R"({"strictness": "firm"})", R"({"strictness": "Strict"})", true},
      {R"({})", R"({"strictness": "strict"})", true},
      {R"({})", R"({"protection": {"level": "strict"}})", false},
      {R"({})", R"({"protection": {"level": 7}})", true},
      {R"({"protection": {"hardening": {"no_debugging": true}}})", R"({"protection": {"level": "strict"}})",
       false},
      {R"({"protection": {"hardening": {"no_debugging": true}}})",
       R"({"protection": {"hardening": {"no_debugging": false}}})", true},
      {R"({"protection": {}})", R"({})", true},
      // The first key that is not allowed decides; the order does not hide one.
      {R"({"z": 1, "firmness": 1})", R"({"z": 2, "firmness": 2})", true},
      {R"([1])", R"([1])", true},
      {R"({"a": 1})", R"("text")", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settings_keys_loosen(parse(c.approved), parse(c.proposed)), c.loosens)
        << c.approved << " -> " << c.proposed;
  }
}

TEST(ProposeSettingsTest, SettingsThatAreNotGovernedAreJudgedKeyByKey) {
  WithApproved f;
  f.state.approved = guardian::Approved{};
  ASSERT_TRUE(save_approved_settings(f.state, parse(R"({"firmness": 2, "note": "x"})")).ok());
  EXPECT_EQ(outcome(f.propose(parse(R"({"firmness": 2, "note": "x", "settings_version": 4})"))), "settings");
  EXPECT_EQ(f.state.approved.version, 2u);
  EXPECT_EQ(outcome(f.propose(parse(R"({"firmness": 2, "note": "x", "settings_version": 4, "extra": 1})"))),
            "gated: settings needs the access gate first");
  EXPECT_EQ(f.state.approved.version, 2u);
}

}  // namespace
}  // namespace selk::guardian
