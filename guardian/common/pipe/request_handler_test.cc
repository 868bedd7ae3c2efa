#include "guardian/common/pipe/request_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/path.h"
#include "guardian/common/gate/gate_file.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"
#include "guardian/common/watch/watchdog.h"
#include "guardian/testing/request_fixture.h"

namespace selk::guardian {
namespace {

constexpr int64_t kNow = testing::kRequestNow;

TEST(HandleRequest, EveryKindGetsOneReply) {
  struct Case {
    AppToGuardian request;
    std::string outcome;  // the reply's kind, or "code: message"
  };
  // On a fresh state: an unconfigured gate lets every action pass without a ticket.
  const std::vector<Case> cases = {
      {vantle::HelloRequest{1, "cli:1.0.1", 9}, "welcome"},
      {vantle::HeartbeatRequest{}, "ok"},
      {vantle::ApplyProtectionRequest{}, "report"},
      {vantle::SetSeatRequest{}, "ok"},
      {vantle::PlannedStopRequest{vantle::GateTicket{"stop", 1, 2, "m", "x"}, kNow + 5}, "ok"},
      {vantle::ShieldRequest{vantle::InterventionMessage{"Look away."}}, "ok"},
      {vantle::UnshieldRequest{}, "ok"},
      {vantle::StatusRequest{}, "status"},
      {vantle::UninstallRequest{vantle::GateTicket{"uninstall", 1, 2, "m", "x"}}, "ok"},
      {vantle::GateStatusRequest{}, "gate"},
      {vantle::GateConfigureRequest{base::json::Value(7), std::nullopt}, "error"},
      {vantle::GateUnlockRequest{"uninstall", "session", ""}, "ticket"},
      {vantle::GateRequestDelayRequest{}, "not_enabled: delayed access is not set up"},
      {vantle::GateCancelDelayRequest{}, "gate"},
      {vantle::GateLockRequest{}, "gate"},
      {vantle::GetSettingsRequest{}, "settings"},
      {vantle::ProposeSettingsRequest{base::json::Value(base::json::Object{}), std::nullopt}, "settings"},
      {vantle::LockdownRequest{"plan", "", std::nullopt}, "facts: nobody is signed in at the console"},
  };
  for (const Case& c : cases) {
    testing::RequestFixture f;
    GuardianToApp reply = f.call(c.request);
    const std::string got =
        c.outcome.find(':') == std::string::npos ? testing::kind_of(reply) : testing::outcome(reply);
    EXPECT_EQ(got, c.outcome) << vantle::request_kind(c.request);
  }
}

TEST(HandleRequest, HelloRecordsTheAppButNotAConsoleCommand) {
  struct Case {
    std::string app_version;
    std::optional<std::string> recorded;
    std::string logged;
  };
  const Case cases[] = {
      {"cli:1.0.1", std::nullopt, "selk-guardian cli:1.0.1 (pid 9) connected"},
      {"cli:", std::nullopt, "selk-guardian cli: (pid 9) connected"},
      {"cli", "cli", "the Vantle cli (pid 9, protocol 4) connected"},
      {"0.1.0", "0.1.0", "the Vantle 0.1.0 (pid 9, protocol 4) connected"},
      {"0.1\nselk-guardian: forged", "0.1\nselk-guardian: forged",
       "the Vantle 0.1\\nselk-guardian: forged (pid 9, protocol 4) connected"},
      {"cli:\rx", std::nullopt, "selk-guardian cli:\\rx (pid 9) connected"},
  };
  for (const Case& c : cases) {
    testing::RequestFixture f;
    GuardianToApp reply = f.call(vantle::HelloRequest{4, c.app_version, 9});
    ASSERT_TRUE(std::holds_alternative<vantle::WelcomeAnswer>(reply));
    const auto& welcome = std::get<vantle::WelcomeAnswer>(reply);
    EXPECT_EQ(welcome.protocol, 1u);
    EXPECT_EQ(welcome.guardian_version, "1.0.1");
    EXPECT_EQ(welcome.status, status_reply(f.state));
    EXPECT_EQ(f.state.app_version, c.recorded) << c.app_version;
    EXPECT_NE(f.log.find(" selk-guardian: " + c.logged + "\n"), std::string::npos) << f.log;
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), '\n'), 1) << f.log;
  }
}

TEST(HeartbeatTest, TheAppBackAfterRelaunchesIsRecordedAndItsCoverLifted) {
  testing::RequestFixture f;
  WatchState& watch = f.state.watch;
  watch.relaunches = 2;
  watch.stop_reported = true;
  watch.last_relaunch_ms = kNow - 5'000;
  watch.covers = {{CoverSource::kWatchdogCover, std::string(kWatchdogCoverText)}};
  watch.cover_text = std::string(kWatchdogCoverText);
  f.state.shield_shown = std::string(kWatchdogCoverText);
  EXPECT_EQ(testing::kind_of(f.call(vantle::HeartbeatRequest{})), "ok");
  ASSERT_EQ(f.state.tamper.recent_tamper.size(), 1u);
  EXPECT_EQ(
      f.state.tamper.recent_tamper.back(),
      tamper_event(TamperKind::kAppRelaunched, kNow, "the Vantle is back after 2 relaunch attempt(s)", true));
  EXPECT_EQ(watch.relaunches, 0u);
  EXPECT_FALSE(watch.stop_reported);
  EXPECT_FALSE(watch.last_relaunch_ms);
  EXPECT_EQ(watch.last_heartbeat_ms, kNow);
  EXPECT_TRUE(watch.covers.empty());
  EXPECT_FALSE(f.state.shield_shown);
  EXPECT_EQ(f.platform->calls, (std::vector<std::string>{"stop_shield"}));
}

TEST(HeartbeatTest, AnAbsenceWithoutRelaunchesIsClearedQuietlyAndAPlannedStopEnds) {
  testing::RequestFixture f;
  WatchState& watch = f.state.watch;
  watch.stop_reported = true;
  watch.last_relaunch_ms = kNow - 5'000;
  watch.planned_stop_until_ms = kNow + 3'600'000;
  (void)f.call(vantle::HeartbeatRequest{});
  EXPECT_TRUE(f.state.tamper.recent_tamper.empty());
  EXPECT_FALSE(watch.stop_reported);
  EXPECT_FALSE(watch.last_relaunch_ms);
  EXPECT_FALSE(watch.planned_stop_until_ms);
  EXPECT_TRUE(f.platform->calls.empty());
}

vantle::AppStatus blind_status() {
  vantle::AppStatus status;
  status.watching = true;
  status.sighted = false;
  return status;
}

TEST(HeartbeatTest, TheBlindHoldComesAfterItsGraceAndGoesWhenTheAppSeesAgain) {
  testing::RequestFixture f;
  f.state.policy.hold_when_blind = true;
  f.state.policy.blind_grace_secs = 30;
  for (int64_t at : {0, 10'000, 29'900}) {
    (void)f.call(vantle::HeartbeatRequest{blind_status()}, kNow + at);
    EXPECT_TRUE(f.state.watch.covers.empty()) << at;
    EXPECT_EQ(f.state.watch.blind_since_ms, kNow) << at;
  }
  (void)f.call(vantle::HeartbeatRequest{blind_status()}, kNow + 30'000);
  EXPECT_EQ(f.state.watch.covers,
            (std::vector<CoverRequest>{{CoverSource::kBlindHold, std::string(kBlindHoldText)}}));
  EXPECT_EQ(f.platform->calls, (std::vector<std::string>{"launch_shield:" + std::string(kBlindHoldText)}));
  EXPECT_EQ(f.state.watch.last_status, blind_status());

  vantle::AppStatus seeing = blind_status();
  seeing.sighted = true;
  (void)f.call(vantle::HeartbeatRequest{seeing}, kNow + 31'000);
  EXPECT_TRUE(f.state.watch.covers.empty());
  EXPECT_FALSE(f.state.watch.blind_since_ms);
  EXPECT_EQ(f.platform->calls.back(), "stop_shield");
}

TEST(HeartbeatTest, WhatCountsAsBlind) {
  struct Case {
    const char* name;
    bool hold_when_blind;
    uint32_t grace_secs;
    std::function<void(vantle::AppStatus&)> change;
    bool held;  // at the first heartbeat
  };
  const Case cases[] = {
      {"grace zero covers at once", true, 0, [](vantle::AppStatus&) {}, true},
      {"hold off", false, 0, [](vantle::AppStatus&) {}, false},
      {"not watching", true, 0, [](vantle::AppStatus& s) { s.watching = false; }, false},
      {"shows a lock", true, 0,
       [](vantle::AppStatus& s) {
         s.showing = vantle::InterventionLock{"x", kNow + 9};
       },
       false},
      {"shows a cover", true, 0, [](vantle::AppStatus& s) { s.showing = vantle::InterventionCover{"x"}; },
       false},
      {"shows a hold", true, 0, [](vantle::AppStatus& s) { s.showing = vantle::InterventionHold{"x"}; },
       false},
      {"shows a nudge", true, 0, [](vantle::AppStatus& s) { s.showing = vantle::InterventionNudge{"x"}; },
       true},
      {"paused until later", true, 0, [](vantle::AppStatus& s) { s.paused_until_ms = kNow + 1; }, false},
      {"a pause that has ended", true, 0, [](vantle::AppStatus& s) { s.paused_until_ms = kNow; }, true},
  };
  for (const Case& c : cases) {
    testing::RequestFixture f;
    f.state.policy.hold_when_blind = c.hold_when_blind;
    f.state.policy.blind_grace_secs = c.grace_secs;
    vantle::AppStatus status = blind_status();
    c.change(status);
    (void)f.call(vantle::HeartbeatRequest{status});
    EXPECT_EQ(!f.state.watch.covers.empty(), c.held) << c.name;
    EXPECT_EQ(f.state.watch.blind_since_ms.has_value(), c.held) << c.name;
  }
}

TEST(HeartbeatTest, UnshieldLeavesTheBlindHold) {
  testing::RequestFixture f;
  f.state.policy.hold_when_blind = true;
  f.state.policy.blind_grace_secs = 0;
  (void)f.call(vantle::ShieldRequest{vantle::InterventionCover{"Take a break."}});
  EXPECT_EQ(f.state.shield_shown, "Take a break.");
  (void)f.call(vantle::HeartbeatRequest{blind_status()});
  EXPECT_EQ(f.state.shield_shown, std::string(kBlindHoldText));
  (void)f.call(vantle::UnshieldRequest{});
  EXPECT_EQ(f.state.watch.covers,
            (std::vector<CoverRequest>{{CoverSource::kBlindHold, std::string(kBlindHoldText)}}));
  EXPECT_EQ(f.state.shield_shown, std::string(kBlindHoldText));
}

TEST(HeartbeatTest, OneEventPerDistinctDifferingHash) {
  testing::RequestFixture f;
  vantle::AppStatus status;
  status.settings_hash = "aa";
  EXPECT_EQ(testing::kind_of(f.call(vantle::HeartbeatRequest{status})), "ok");  // no approved copy yet
  f.state.approved.settings = base::json::Value(base::json::Object{{"intention", "x"}});
  f.state.approved.hash = "bb";
  f.state.approved.version = 2;
  struct Step {
    std::string hash;
    std::string reply;
    size_t events;
  };
  const Step steps[] = {{"aa", "settings", 1}, {"aa", "settings", 1}, {"cc", "settings", 2},
                        {"", "ok", 2},         {"bb", "ok", 2},       {"aa", "settings", 3}};
  for (const Step& step : steps) {
    status.settings_hash = step.hash;
    GuardianToApp reply = f.call(vantle::HeartbeatRequest{status});
    EXPECT_EQ(testing::kind_of(reply), step.reply) << step.hash;
    EXPECT_EQ(f.state.tamper.recent_tamper.size(), step.events) << step.hash;
    if (step.reply == "settings") {
      EXPECT_EQ(reply, settings_reply(f.state));
      EXPECT_EQ(f.state.reported_settings_hash, step.hash);
    } else {
      EXPECT_FALSE(f.state.reported_settings_hash);
    }
  }
  EXPECT_EQ(
      f.state.tamper.recent_tamper.back(),
      tamper_event(
          TamperKind::kFilesModified, kNow,
          "the Vantle's governed settings differ from the approved copy; the approved copy was sent back",
          true));
}

TEST(StatusTest, ListsTheLastFiftyEventsOldestFirst) {
  testing::RequestFixture f;
  auto answer = std::get<vantle::StatusAnswer>(f.call(vantle::StatusRequest{}));
  EXPECT_TRUE(answer.tamper.empty());
  EXPECT_EQ(answer.status, status_reply(f.state));
  for (int i = 0; i < 60; ++i) record_tamper(f.state, tamper_event(TamperKind::kOther, kNow + i, "e", false));
  answer = std::get<vantle::StatusAnswer>(f.call(vantle::StatusRequest{}));
  ASSERT_EQ(answer.tamper.size(), 50u);
  EXPECT_EQ(answer.tamper.front().at_ms, kNow + 10);
  EXPECT_EQ(answer.tamper.back().at_ms, kNow + 59);
}

TEST(LogSafe, ControlCharactersCannotStartALine) {
  EXPECT_EQ(log_safe("0.1\nselk-guardian: forged\r\t\x01\x7f ok é"),
            "0.1\\nselk-guardian: forged\\r\\t\\u0001\\u007f ok é");
}

// What a change may touch, to see that a change that could not be saved left none of it behind.
struct Kept {
  GateFile gate;
  vantle::ProtectionPolicy policy;
  Approved approved;
  std::optional<vantle::SeatCredential> seat;
  bool uninstall_requested = false;
  friend bool operator==(const Kept&, const Kept&) = default;
};
Kept kept(const GuardianState& state) {
  return {state.gate, state.policy, state.approved, state.seat, state.uninstall_requested};
}

TEST(HandleRequest, AChangeThatCannotBeSavedIsRefusedAndLeavesTheStateAsOnDisk) {
  struct Case {
    const char* name;
    const char* file;  // the state file that cannot be written
    std::function<AppToGuardian(testing::RequestFixture&)> request;
  };
  vantle::ProtectionPolicy looser;
  looser.hardening.no_debugging = false;
  const Case cases[] = {
      {"a wrong password is not counted unsaved", "gate.json",
       [](testing::RequestFixture&) {
         return vantle::GateUnlockRequest{"stop", "password", "nope"};
       }},
      {"a right password opens nothing unsaved", "gate.json",
       [](testing::RequestFixture&) {
         return vantle::GateUnlockRequest{"stop", "password", "correct horse"};
       }},
      {"a new password", "gate.json",
       [](testing::RequestFixture& f) {
         return vantle::GateConfigureRequest{base::json::parse(R"({"password": "another secret"})").value(),
                                             f.ticket("gate_configure")};
       }},
      {"a delayed-access request", "gate.json",
       [](testing::RequestFixture& f) {
         f.state.gate.settings.delayed_enabled = true;
         return vantle::GateRequestDelayRequest{};
       }},
      {"a single-use ticket is not honoured unspent", "gate.json",
       [](testing::RequestFixture& f) { return vantle::UninstallRequest{f.ticket("uninstall")}; }},
      {"a looser policy", "policy.json",
       [&looser](testing::RequestFixture& f) {
         return vantle::ApplyProtectionRequest{looser, f.ticket("loosen_protection")};
       }},
      {"a settings proposal", "settings.json",
       [](testing::RequestFixture& f) {
         return vantle::ProposeSettingsRequest{base::json::parse(R"({"firmness": 3})").value(),
                                               f.ticket("settings")};
       }},
      {"a seat", "seat.json",
       [](testing::RequestFixture& f) {
         return vantle::SetSeatRequest{vantle::SeatCredential{"https://h.example", "s", "t"},
                                       f.ticket("pair")};
       }},
  };
  for (const Case& c : cases) {
    testing::RequestFixture f;
    f.require_tickets();
    AppToGuardian request = c.request(f);
    // A folder in the file's place: every replacement of it fails, as on a full disk.
    f.remove(c.file);
    const std::string blocked = base::join_path(f.state.paths.state_dir, c.file);
    ASSERT_TRUE(base::create_directories(base::join_path(blocked, "x")).ok());
    const Kept before = kept(f.state);
    const std::string outcome = testing::outcome(f.call(std::move(request)));
    const std::string expected = "internal: could not save " + std::string(c.file) + ": ";
    EXPECT_EQ(outcome.substr(0, expected.size()), expected) << c.name << ": " << outcome;
    EXPECT_TRUE(kept(f.state) == before) << c.name;
    EXPECT_NE(f.log.find("could not save " + std::string(c.file)), std::string::npos)
        << c.name << ": " << f.log;
  }
}

}  // namespace
}  // namespace selk::guardian
