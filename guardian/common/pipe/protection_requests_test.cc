#include "guardian/common/pipe/protection_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "base/utf8.h"
#include "guardian/common/dns/protection_refresh.h"
#include "guardian/common/gate/gate_file.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/watch/watchdog.h"
#include "guardian/testing/request_fixture.h"

namespace selk::guardian {
namespace {

using testing::outcome;
using testing::RequestFixture;
using vantle::ProtectionPolicy;

constexpr int64_t kNow = testing::kRequestNow;
constexpr char kManagedProtection[] =
    "managed: this device follows its household's protection; the guardian reads it from the Portal itself";

// The policy in force in these cases: version 5, DNS filtering on with one allowed domain.
ProtectionPolicy in_force() {
  ProtectionPolicy p;
  p.version = 5;
  p.dns.enabled = true;
  p.dns.allow_domains = {"school.example"};
  return p;
}
ProtectionPolicy with(const std::function<void(ProtectionPolicy&)>& change) {
  ProtectionPolicy p = in_force();
  change(p);
  return p;
}
ProtectionPolicy looser() {
  return with([](ProtectionPolicy& p) { p.hardening.no_debugging = false; });
}

struct ApplyCase {
  const char* name;
  std::function<void(RequestFixture&)> setup;
  ProtectionPolicy offer;
  bool with_ticket;
  std::string outcome;  // "report" or "code: message"
  bool applied;
  bool gate_written;  // only a spent single-use ticket changes the gate
  friend void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }
};

class ApplyProtectionTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyProtectionTest, LooseningNeedsTheGateOrTheHousehold) {
  const ApplyCase& c = GetParam();
  RequestFixture f;
  f.require_tickets();
  f.state.policy = in_force();
  if (c.setup) c.setup(f);
  f.remove("gate.json");  // the load wrote it
  const vantle::ProtectionReport before = f.state.report;
  std::optional<vantle::GateTicket> ticket;
  if (c.with_ticket) ticket = f.ticket("loosen_protection");
  GuardianToApp reply = f.call(vantle::ApplyProtectionRequest{c.offer, ticket});
  EXPECT_EQ(outcome(reply), c.outcome);
  EXPECT_EQ(f.state.policy, c.applied ? c.offer : in_force());
  EXPECT_EQ(f.platform->applied_policy.has_value(), c.applied);
  if (c.applied) {
    EXPECT_EQ(f.file("policy.json"), base::json::to_pretty_text(c.offer));
    EXPECT_EQ(reply, GuardianToApp{vantle::ReportAnswer{f.state.report}});
    EXPECT_EQ(f.state.report.version, c.offer.version);
  } else if (c.outcome == "report") {
    EXPECT_EQ(reply, GuardianToApp{vantle::ReportAnswer{before}});
  }
  EXPECT_EQ(f.file("gate.json") != "(none)", c.gate_written);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, ApplyProtectionTest,
    ::testing::Values(
        ApplyCase{"OlderLooseningAnsweredUnchanged", nullptr, with([](ProtectionPolicy& p) {
                    p.version = 4;
                    p.dns.enabled = false;
                  }),
                  false, "report", false, false},
        ApplyCase{"EqualVersionTighteningApplied", nullptr,
                  with([](ProtectionPolicy& p) { p.dns.safe_search = true; }), false, "report", true, false},
        ApplyCase{"TighteningOnAGovernedDevice",
                  [](RequestFixture& f) { f.state.gate.cloud_governed = true; },
                  with([](ProtectionPolicy& p) {
                    p.version = 6;
                    p.level = vantle::ProtectionLevel::kStrict;
                  }),
                  false, "report", true, false},
        ApplyCase{"GovernedWithoutTheHouseholdsPolicy",
                  [](RequestFixture& f) { f.state.gate.cloud_governed = true; }, looser(), true,
                  kManagedProtection, false, false},
        ApplyCase{"GovernedWithinTheHouseholdsPolicy",
                  [](RequestFixture& f) {
                    f.state.gate.cloud_governed = true;
                    f.state.household_policy = looser();
                  },
                  looser(), false, "report", true, false},
        ApplyCase{"GovernedBeyondTheHouseholdsPolicy",
                  [](RequestFixture& f) {
                    f.state.gate.cloud_governed = true;
                    f.state.household_policy = in_force();
                  },
                  looser(), true, kManagedProtection, false, false},
        ApplyCase{"TheApprovedProtectionWithoutATicket",
                  [](RequestFixture& f) {
                    base::json::Object settings;
                    settings.set("protection", base::json::to_value(looser()));
                    f.state.approved.settings = base::json::Value(std::move(settings));
                  },
                  looser(), false, "report", true, false},
        ApplyCase{"OneMoreAllowedDomainThanApproved",
                  [](RequestFixture& f) {
                    base::json::Object settings;
                    settings.set("protection", base::json::to_value(in_force()));
                    f.state.approved.settings = base::json::Value(std::move(settings));
                  },
                  with([](ProtectionPolicy& p) { p.dns.allow_domains.push_back("games.example"); }), false,
                  "gated: loosen_protection needs the access gate first", false, false},
        ApplyCase{"LooseningWithATicket", nullptr, looser(), true, "report", true, false}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST(ApplyProtectionTest, AGovernedRefusalAsksForASeatRound) {
  RequestFixture f;
  f.state.gate.cloud_governed = true;
  f.state.seat_round_now = false;
  (void)f.call(vantle::ApplyProtectionRequest{looser(), std::nullopt});
  EXPECT_TRUE(f.state.seat_round_now);
}

vantle::SeatCredential seat(std::string url, std::string id = "seat-1", std::string token = "token-1") {
  return vantle::SeatCredential{std::move(url), std::move(id), std::move(token)};
}

TEST(SetSeatTest, TheHeldSeatIsKeptAndOnlyItsTokenChanges) {
  const std::string kept =
      "managed: the household removes this device in the Selk portal; the guardian follows within a minute";
  struct Case {
    const char* name;
    std::optional<vantle::SeatCredential> asked;
    std::string outcome;
    vantle::SeatCredential held_after;
  };
  const Case cases[] = {
      {"drop", std::nullopt, kept, seat("https://h.example")},
      {"another seat", seat("https://h.example", "seat-2"), kept, seat("https://h.example")},
      {"another household", seat("https://other.example"), kept, seat("https://h.example")},
      {"a new token", seat("https://h.example", "seat-1", "token-2"), "ok",
       seat("https://h.example", "seat-1", "token-2")},
  };
  for (const Case& c : cases) {
    RequestFixture f;
    f.require_tickets();  // a held seat's token needs no ticket
    f.state.seat = seat("https://h.example");
    f.state.gate.cloud_governed = true;
    f.state.seat_round_now = false;
    EXPECT_EQ(outcome(f.call(vantle::SetSeatRequest{c.asked, std::nullopt})), c.outcome) << c.name;
    EXPECT_EQ(f.state.seat, c.held_after) << c.name;
    EXPECT_TRUE(f.state.seat_round_now) << c.name;
    if (c.outcome != "ok") {
      ASSERT_EQ(f.state.tamper.recent_tamper.size(), 1u) << c.name;
      EXPECT_EQ(f.state.tamper.recent_tamper.back(),
                tamper_event(
                    TamperKind::kOther, kNow,
                    "the Vantle asked the guardian to drop its seat; kept until the household removes this "
                    "device",
                    false));
    }
  }
}

TEST(SetSeatTest, OnlyHttpsOrThisPcsLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://h.example", true},
      {"https://", false},
      {"http://127.0.0.1:80@evil.example/", false},
      {"http://localhost:abc", false},
      {"https://h.example:99999", false},
      {"https://user@h.example", false},
      {"https://h .example", false},
      {"http://localhost:3210", true},
      {"http://localhost", true},
      {"http://localhost/api", true},
      {"http://127.0.0.1:3210", true},
      {"http://localhost.evil", false},
      {"http://localhostx:1", false},
      {"http://127.0.0.10", false},
      {"http://h.example", false},
      {"HTTPS://h.example", false},
      {"ftp://localhost", false},
      {"", false},
      {"http://[::1]:3210", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seat_url_allowed(c.url), c.allowed) << c.url;
    RequestFixture f;
    GuardianToApp reply = f.call(vantle::SetSeatRequest{seat(c.url), std::nullopt});
    EXPECT_EQ(outcome(reply), c.allowed ? "ok" : "bad_seat: the seat's Convex URL must be https") << c.url;
    EXPECT_EQ(f.state.seat.has_value(), c.allowed) << c.url;
    EXPECT_EQ(f.state.gate.cloud_governed, c.allowed) << c.url;
  }
}

TEST(SetSeatTest, PairingOnAGateThatChecksTicketsNeedsAPairTicket) {
  RequestFixture f;
  f.require_tickets();
  f.remove("gate.json");
  EXPECT_EQ(outcome(f.call(vantle::SetSeatRequest{seat("https://h.example"), std::nullopt})),
            "gated: pair needs the access gate first");
  EXPECT_FALSE(f.state.seat);
  EXPECT_FALSE(f.state.gate.cloud_governed);
  EXPECT_EQ(f.file("gate.json"), "(none)");
  EXPECT_EQ(f.file("seat.json"), "(none)");

  EXPECT_EQ(outcome(f.call(vantle::SetSeatRequest{seat("https://h.example"), f.ticket("uninstall")})),
            "wrong_ticket: a uninstall ticket does not allow pair");
  EXPECT_EQ(outcome(f.call(vantle::SetSeatRequest{seat("https://h.example"), f.ticket("pair")})), "ok");
  EXPECT_EQ(f.state.seat, seat("https://h.example"));
  EXPECT_TRUE(f.state.gate.cloud_governed);
}

TEST(SetSeatTest, NoSeatAskedWhileNoneIsHeldClearsTheHouseholdRecords) {
  RequestFixture f;
  f.state.household_policy = in_force();
  f.state.household_document = base::json::Value(base::json::Object{});
  EXPECT_EQ(outcome(f.call(vantle::SetSeatRequest{std::nullopt, std::nullopt})), "ok");
  EXPECT_FALSE(f.state.household_policy);
  EXPECT_FALSE(f.state.household_document);
  EXPECT_EQ(f.file("seat.json"), "null");
}

TEST(PlannedStopTest, CappedAtTwelveHoursAndLoggedWithTheTicketsWords) {
  struct Case {
    int64_t until;
    int64_t stored;
  };
  const Case cases[] = {{kNow + 2 * 86'400'000, kNow + 43'200'000},
                        {kNow + 600'000, kNow + 600'000},
                        {kNow - 1, kNow - 1},
                        {std::numeric_limits<int64_t>::max(), kNow + 43'200'000}};
  for (const Case& c : cases) {
    RequestFixture f;
    f.require_tickets();
    EXPECT_EQ(outcome(f.call(vantle::PlannedStopRequest{f.ticket("stop"), c.until})), "ok");
    EXPECT_EQ(f.state.watch.planned_stop_until_ms, c.stored);
    EXPECT_NE(f.log.find(" selk-guardian: planned stop until " + std::to_string(c.stored) +
                         " (stop via password)\n"),
              std::string::npos)
        << f.log;
  }
}

TEST(PlannedStopTest, ARefusedTicketChangesNothing) {
  RequestFixture f;
  f.require_tickets();
  f.remove("gate.json");
  vantle::GateTicket forged = f.ticket("stop");
  forged.method = "password\nselk-guardian: forged";
  EXPECT_EQ(outcome(f.call(vantle::PlannedStopRequest{forged, kNow + 1'000})),
            "bad_ticket: the ticket was not minted by this guardian");
  EXPECT_FALSE(f.state.watch.planned_stop_until_ms);
  EXPECT_EQ(f.file("gate.json"), "(none)");
  EXPECT_EQ(f.log.find("planned stop"), std::string::npos) << f.log;
}

TEST(ShieldTest, EveryInterventionIsACoverWithItsText) {
  struct Case {
    vantle::Intervention intervention;
    std::string text;
  };
  const std::string long_text(5'000, 'a');
  const Case cases[] = {
      {vantle::InterventionMessage{"m"}, "m"},
      {vantle::InterventionNudge{"n"}, "n"},
      {vantle::InterventionCover{"c"}, "c"},
      {vantle::InterventionLock{"l", kNow + 5}, "l"},
      {vantle::InterventionHold{"the judge is away"}, "the judge is away"},
      {vantle::InterventionCover{long_text}, std::string(3'999, 'a') + "…"},
  };
  for (const Case& c : cases) {
    RequestFixture f;
    EXPECT_EQ(outcome(f.call(vantle::ShieldRequest{c.intervention})), "ok");
    EXPECT_EQ(f.state.watch.covers, (std::vector<CoverRequest>{{CoverSource::kAppRequest, c.text}}));
    EXPECT_EQ(f.platform->calls, (std::vector<std::string>{"launch_shield:" + c.text}));
    EXPECT_EQ(f.state.shield_shown, c.text);
  }
  EXPECT_EQ(base::char_count(std::string(3'999, 'a') + "…"), kShieldTextMaxChars);
}

TEST(ShieldTest, TheAppsRequestIsReplacedAndUnshieldTakesOnlyIt) {
  RequestFixture f;
  f.state.watch.covers = {{CoverSource::kWatchdogCover, std::string(kWatchdogCoverText)}};
  (void)f.call(vantle::ShieldRequest{vantle::InterventionCover{"first"}});
  (void)f.call(vantle::ShieldRequest{vantle::InterventionCover{"second"}});
  EXPECT_EQ(f.state.watch.covers,
            (std::vector<CoverRequest>{{CoverSource::kWatchdogCover, std::string(kWatchdogCoverText)},
                                       {CoverSource::kAppRequest, "second"}}));
  // The watchdog's cover is stronger and stays on screen.
  EXPECT_EQ(f.platform->calls,
            (std::vector<std::string>{"launch_shield:" + std::string(kWatchdogCoverText)}));
  (void)f.call(vantle::UnshieldRequest{});
  EXPECT_EQ(f.state.watch.covers,
            (std::vector<CoverRequest>{{CoverSource::kWatchdogCover, std::string(kWatchdogCoverText)}}));
  EXPECT_EQ(f.platform->calls.size(), 1u);
}

TEST(UninstallTest, LockdownFirstThenASingleUseTicket) {
  RequestFixture f;
  f.require_tickets();
  const vantle::GateTicket ticket = f.ticket("uninstall");
  const std::string marker = lockdown_files(f.state.paths.state_dir).marker;
  ASSERT_TRUE(base::write_file_atomically(marker, "{\"active\":true}\n").ok());
  f.remove("gate.json");
  EXPECT_EQ(outcome(f.call(vantle::UninstallRequest{ticket})),
            "lockdown_on: Lockdown is on: turn it off (break glass) before removing Selk");
  EXPECT_TRUE(f.state.gate.spent.empty());
  EXPECT_TRUE(f.state.tamper.recent_tamper.empty());
  EXPECT_EQ(f.file("gate.json"), "(none)");
  EXPECT_FALSE(f.state.uninstall_requested);

  ASSERT_TRUE(base::remove_file(marker).ok());
  EXPECT_EQ(outcome(f.call(vantle::UninstallRequest{ticket})), "ok");
  EXPECT_TRUE(f.state.uninstall_requested);
  EXPECT_NE(f.log.find(" selk-guardian: uninstall allowed (uninstall via password)\n"), std::string::npos)
      << f.log;

  f.state.uninstall_requested = false;
  EXPECT_EQ(outcome(f.call(vantle::UninstallRequest{ticket})), "spent: the ticket was already used");
  EXPECT_FALSE(f.state.uninstall_requested);
  ASSERT_EQ(f.state.tamper.recent_tamper.size(), 1u);
  EXPECT_EQ(f.state.tamper.recent_tamper.back(),
            tamper_event(TamperKind::kUninstallAttempt, kNow,
                         "uninstall refused: the ticket was already used", false));
  EXPECT_EQ(gate_file_text(f.state.gate), f.file("gate.json"));
}

TEST(LockdownTest, TheStepsReachLockdownAndThePasswordGoesNowhere) {
  struct Case {
    const char* step;
    std::string outcome;
  };
  const Case cases[] = {
      {"plan", "facts: nobody is signed in at the console"},
      {"apply", "facts: nobody is signed in at the console"},
      {"audit", "report"},
      {"status", "report"},
      {"break_glass", "facts: nobody is signed in at the console"},
      {"enable", "unknown: not a lockdown step: \"enable\""},
      {"", "unknown: not a lockdown step: \"\""},
  };
  for (const Case& c : cases) {
    RequestFixture f;
    const std::string reply =
        outcome(f.call(vantle::LockdownRequest{c.step, "hunter2-secret", std::nullopt}));
    EXPECT_EQ(reply, c.outcome);
    EXPECT_EQ(f.log.find("hunter2"), std::string::npos) << f.log;
  }
}

TEST(LockdownTest, BreakGlassTakesASingleUseTicketAndSavesTheGateEveryTime) {
  RequestFixture f;
  f.require_tickets();
  const vantle::GateTicket ticket = f.ticket("break_glass");
  const std::string other =
      outcome(f.call(vantle::LockdownRequest{"break_glass", "", f.ticket("uninstall")}));
  EXPECT_TRUE(other.starts_with("wrong_ticket: ")) << other;
  // A good ticket is spent even though the facts then fail.
  EXPECT_EQ(outcome(f.call(vantle::LockdownRequest{"break_glass", "", ticket})),
            "facts: nobody is signed in at the console");
  EXPECT_EQ(gate_file_text(f.state.gate), f.file("gate.json"));
  const std::string spent = outcome(f.call(vantle::LockdownRequest{"break_glass", "", ticket}));
  EXPECT_EQ(spent, "spent: the ticket was already used");
  EXPECT_EQ(gate_file_text(f.state.gate), f.file("gate.json"));
}

// The platform's protection steps run tools for minutes; meanwhile the state answers, and what
// the step found is applied once it ends, against the policy in force by then.
TEST(ProtectionStepsTest, TheStateAnswersWhileTheToolsRunAndTheOutcomeIsApplied) {
  struct Case {
    const char* name;
    const char* slow_call;
    bool ticker;               // the ticker's re-check, else an apply_protection request of version 6
    bool policy_changes;       // a policy of version 7 comes in force while the tools run
    uint64_t applied_version;  // of the last policy the platform applied; 0: none applied
  };
  const std::vector<Case> cases = {
      {"an apply_protection request", "apply_protection", false, false, 6},
      {"an apply_protection request overtaken by a newer policy", "apply_protection", false, true, 7},
      {"the ticker's re-check and repair", "check_and_repair", true, false, 0},
      {"the ticker's repair overtaken by a newer policy", "check_and_repair", true, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFixture f;
    f.state.policy = in_force();
    f.platform->items_to_apply = {{"apps", vantle::Applied::kOn, "applied by the slow platform"}};
    f.platform->repairs = {tamper_event(TamperKind::kDnsChanged, kNow, "adapter re-pointed", true)};
    f.platform->slow_on = c.slow_call;
    testing::FakePlatform& platform = *f.platform;
    std::shared_ptr<GuardianCell> cell = share_guardian_state(std::move(f.state));
    std::string stepped;
    std::thread step([&] {
      auto held = cell->lock();
      ::testing::internal::CaptureStderr();
      if (c.ticker) {
        refresh_protection(*held, kNow);
      } else {
        stepped = outcome(handle_request(
            *held,
            vantle::ApplyProtectionRequest{with([](ProtectionPolicy& p) { p.version = 6; }), std::nullopt},
            kNow));
      }
      (void)::testing::internal::GetCapturedStderr();
    });
    ASSERT_TRUE(platform.hold.wait_begun());

    const auto asked = std::chrono::steady_clock::now();
    std::string status;
    std::string heartbeat;
    {
      auto held = cell->lock();
      status = outcome(handle_request(*held, vantle::StatusRequest{}, kNow));
      heartbeat = outcome(handle_request(*held, vantle::HeartbeatRequest{}, kNow));
      if (c.policy_changes) held->policy = with([](ProtectionPolicy& p) { p.version = 7; });
    }
    const auto waited = std::chrono::steady_clock::now() - asked;
    platform.hold.release();
    step.join();

    EXPECT_LT(waited, std::chrono::milliseconds(100)) << "status and heartbeat waited for the tools";
    EXPECT_EQ(status, "status");
    EXPECT_EQ(heartbeat, "ok");
    if (!c.ticker) {
      EXPECT_EQ(stepped, "report");
    }
    auto held = cell->lock();
    if (c.applied_version == 0) {
      EXPECT_FALSE(platform.applied_policy.has_value());
    } else {
      ASSERT_TRUE(platform.applied_policy.has_value());
      EXPECT_EQ(platform.applied_policy->version, c.applied_version);
      EXPECT_EQ(held->report.version, c.applied_version);
      const std::vector<vantle::AppliedItem>& items = held->report.items;
      EXPECT_NE(std::find_if(
                    items.begin(), items.end(),
                    [](const vantle::AppliedItem& i) { return i.detail == "applied by the slow platform"; }),
                items.end());
    }
    if (c.ticker) {
      ASSERT_FALSE(held->tamper.recent_tamper.empty());
      EXPECT_EQ(held->tamper.recent_tamper.back().detail, "adapter re-pointed");
    }
  }
}

}  // namespace
}  // namespace selk::guardian
