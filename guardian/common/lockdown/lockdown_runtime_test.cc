#include "guardian/common/lockdown/lockdown_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/failing_random.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/testing/fake_platform.h"
#include "guardian/testing/request_fixture.h"

namespace selk::guardian {
namespace {

using vantle::Applied;
using vantle::AppliedItem;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr char kSid[] = "S-1-5-21-7-1001";

// Lets every action pass and answers checks from a list of shown-check fragments that fail.
class Executor final : public PlanExecutor {
 public:
  std::vector<std::string> failing;  // a check fails when its shown form holds one of these
  std::vector<std::string> performed;
  std::vector<std::string> checked;
  std::vector<PlanSecrets> secrets_seen;
  base::Status perform(const PlanAction& action, const PlanSecrets& secrets) override {
    performed.push_back(show_action(action));
    secrets_seen.push_back(secrets);
    return base::ok_status();
  }
  bool holds(const PlanCheck& check, const PlanSecrets& secrets) override {
    const std::string shown = show_check(check);
    checked.push_back(shown);
    secrets_seen.push_back(secrets);
    for (const std::string& f : failing) {
      if (shown.find(f) != std::string::npos) return false;
    }
    return true;
  }
};

struct Guardian {
  base::testing::TempDir dir;
  GuardianState state;
  testing::FakePlatform* platform = nullptr;
  Executor executor;

  Guardian() {
    state.paths.state_dir = dir.path();
    auto owned = std::make_unique<testing::FakePlatform>();
    platform = owned.get();
    state.platform = std::move(owned);
  }
  void put(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::write_file_atomically(base::join_path(dir.path(), name), text).ok());
  }
  bool exists(std::string_view name) const { return base::path_exists(base::join_path(dir.path(), name)); }
  void lockdown_on(const std::string& sid = kSid) {
    put("lockdown.json", R"({"active":true,"human":"alice","sid":")" + sid +
                             R"(","os":"windows"})"
                             "\n");
  }
  void facts(bool bitlocker = false) {
    Facts f;
    f.human = "alice";
    f.human_sid = kSid;
    f.human_admin = true;
    f.bitlocker_on = bitlocker;
    platform->facts = f;
  }
  vantle::GuardianToApp ask(const std::string& step,
                            std::optional<vantle::GateTicket> ticket = std::nullopt) {
    ::testing::internal::CaptureStderr();
    auto answer = handle_lockdown(state, {step, "person-PASSWORD", std::move(ticket)}, kNow, executor);
    log = ::testing::internal::GetCapturedStderr();
    return answer;
  }
  bool asked_facts() const {
    for (const std::string& c : platform->calls) {
      if (c == "lockdown_facts") return true;
    }
    return false;
  }
  std::string log;
};

std::vector<AppliedItem> items(const vantle::GuardianToApp& answer) {
  const auto* report = std::get_if<vantle::ReportAnswer>(&answer);
  EXPECT_NE(report, nullptr);
  return report ? report->report.items : std::vector<AppliedItem>{};
}

vantle::ErrorAnswer error(const vantle::GuardianToApp& answer) {
  const auto* e = std::get_if<vantle::ErrorAnswer>(&answer);
  EXPECT_NE(e, nullptr);
  return e ? *e : vantle::ErrorAnswer{};
}

TEST(HandleLockdownTest, StepWordsAreExactAndStatusAsksOnlyWhatItNeeds) {
  Guardian g;
  for (const char* step : {"Plan", "STATUS", "break-glass", ""}) {
    vantle::ErrorAnswer e = error(g.ask(step));
    EXPECT_EQ(e.code, "unknown");
    EXPECT_EQ(e.message, "not a lockdown step: \"" + std::string(step) + "\"");
  }
  EXPECT_EQ(items(g.ask("status")), (std::vector<AppliedItem>{{"lockdown.admin_transfer", Applied::kOff, ""},
                                                              {"lockdown.ready", Applied::kUnsupported,
                                                               "nobody is signed in at the console"}}));
  g.facts();
  EXPECT_EQ(items(g.ask("status"))[1], (AppliedItem{"lockdown.ready", Applied::kOn, ""}));

  Guardian on;
  on.lockdown_on();
  EXPECT_EQ(items(on.ask("status")),
            (std::vector<AppliedItem>{{"lockdown.admin_transfer", Applied::kOn, ""}}));
  EXPECT_FALSE(on.asked_facts());
}

TEST(HandleLockdownTest, PlanAndApplyAnswerTheFactsOrTheRefusal) {
  Guardian g;
  EXPECT_EQ(error(g.ask("plan")).code, "facts");
  EXPECT_EQ(error(g.ask("apply")).message, "nobody is signed in at the console");
  Facts taken;
  taken.human = "alice";
  taken.human_sid = kSid;
  taken.human_admin = true;
  taken.vantle_exists = true;
  g.platform->facts = taken;
  vantle::ErrorAnswer refused = error(g.ask("apply"));
  EXPECT_EQ(refused.code, "refused");
  EXPECT_EQ(refused.message, "SelkVantle already exists: run break-glass first, or remove it");
  EXPECT_TRUE(g.executor.performed.empty());

  g.facts();
  std::vector<AppliedItem> plan = items(g.ask("plan"));
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].id, "lockdown.plan");
  EXPECT_TRUE(plan[0].detail.starts_with("# Lockdown plan (Windows) for alice\n")) << plan[0].detail;
}

TEST(HandleLockdownTest, ApplyRunsThePlanWithFreshSecretsAndNoRecoveryKeyWithoutBitlocker) {
  Guardian g;
  g.facts(false);
  std::vector<AppliedItem> run = items(g.ask("apply"));
  EXPECT_EQ(run.back().id, "lockdown.admin_transfer");
  EXPECT_EQ(run.back().state, Applied::kOn);
  ASSERT_FALSE(g.executor.secrets_seen.empty());
  const PlanSecrets& secrets = g.executor.secrets_seen.front();
  EXPECT_EQ(secrets.vantle_password->size(), 48u);
  EXPECT_FALSE(secrets.recovery_key);
  EXPECT_EQ(secrets.person_password, "person-PASSWORD");
  EXPECT_NE(g.log.find("lockdown: done: key.write, "), std::string::npos) << g.log;
  EXPECT_EQ(g.log.find("person-PASSWORD"), std::string::npos);
  EXPECT_EQ(g.log.find(*secrets.vantle_password), std::string::npos);

  Guardian with_disk;
  with_disk.facts(true);
  (void)with_disk.ask("apply");
  EXPECT_EQ(with_disk.executor.secrets_seen.front().recovery_key->size(), 55u);
}

TEST(HandleLockdownTest, TheAuditChecksTheRecordedPersonAndTheSealWhileItHolds) {
  Guardian g;
  g.lockdown_on("S-1-5-21-9-2002");
  g.facts();  // someone else may be at the console: the marker's person counts
  EXPECT_EQ(items(g.ask("audit")),
            (std::vector<AppliedItem>{{"lockdown.audit.vantle password works", Applied::kOn, ""},
                                      {"lockdown.audit.the person is a standard user", Applied::kOn, ""}}));
  ASSERT_EQ(g.executor.checked.size(), 2u);
  EXPECT_NE(g.executor.checked[1].find("S-1-5-21-9-2002"), std::string::npos);

  g.put("bitlocker-sealed.json", "{\"sealed\":true}\n");
  g.executor.failing = {"others:0 selk-key:True"};
  std::vector<AppliedItem> sealed = items(g.ask("audit"));
  ASSERT_EQ(sealed.size(), 3u);
  EXPECT_EQ(sealed[2], (AppliedItem{"lockdown.audit.only the household's recovery key opens the disk",
                                    Applied::kFailed, ""}));

  Guardian nobody;  // no marker and no facts: nobody to check
  std::vector<AppliedItem> unknown = items(nobody.ask("audit"));
  EXPECT_EQ(unknown[1], (AppliedItem{"lockdown.audit.the person is a standard user", Applied::kFailed,
                                     "no recorded person to check"}));

  Guardian dev;
  dev.platform->dry = true;
  dev.lockdown_on();
  for (const AppliedItem& item : items(dev.ask("audit"))) {
    EXPECT_EQ(item.state, Applied::kFailed);
    EXPECT_EQ(item.detail, "not checked in a dev run");
  }
  EXPECT_TRUE(dev.executor.checked.empty());
}

TEST(HandleLockdownTest, BreakGlassNeedsItsTicketAndGivesTheRecordedPersonTheRightsBack) {
  Guardian g;
  g.state.gate.cloud_governed = true;  // tickets required
  g.lockdown_on();
  g.facts();
  for (std::optional<vantle::GateTicket> ticket :
       {std::optional<vantle::GateTicket>(),
        std::optional<vantle::GateTicket>(vantle::GateTicket{"uninstall", 1, 2, "m", "x"})}) {
    vantle::ErrorAnswer refused = error(g.ask("break_glass", ticket));
    EXPECT_FALSE(refused.code.empty());
    EXPECT_TRUE(g.executor.performed.empty());
    EXPECT_FALSE(g.exists("gate.json")) << "a refusal that changes nothing writes nothing";
  }

  Guardian open;  // an unconfigured gate asks no ticket
  open.lockdown_on("S-1-5-21-9-2002");
  Facts other;
  other.human = "bob";
  other.human_sid = "S-1-5-21-9-3003";
  open.platform->facts = other;
  std::vector<AppliedItem> run = items(open.ask("break_glass"));
  EXPECT_EQ(run.back().state, Applied::kOn) << run.back().detail;
  ASSERT_FALSE(open.executor.performed.empty());
  EXPECT_NE(open.executor.performed[0].find("S-1-5-21-9-2002"), std::string::npos)
      << open.executor.performed[0];
  EXPECT_FALSE(open.exists("gate.json")) << "no ticket spent, nothing written";
}

// Holds its first action until released, the hold the fake platform's slow calls use.
class SlowExecutor final : public PlanExecutor {
 public:
  base::Status perform(const PlanAction&, const PlanSecrets&) override {
    hold_.enter();
    return base::ok_status();
  }
  bool holds(const PlanCheck&, const PlanSecrets&) override { return true; }
  bool wait_begun() { return hold_.wait_begun(); }
  void release() { hold_.release(); }

 private:
  testing::CallHold hold_;
};

TEST(HandleLockdownTest, TheStateAnswersWhileAnApplyRunsItsTools) {
  Guardian g;
  g.platform->dry = false;
  g.facts();
  std::shared_ptr<GuardianCell> cell = share_guardian_state(std::move(g.state));
  SlowExecutor slow;
  vantle::GuardianToApp applied;
  std::thread apply([&] {
    auto held = cell->lock();
    applied = handle_lockdown(*held, {"apply", "person-PASSWORD", std::nullopt}, kNow, slow);
  });
  ASSERT_TRUE(slow.wait_begun());

  const auto asked = std::chrono::steady_clock::now();
  std::string status;
  std::string heartbeat;
  std::string second;
  {
    auto held = cell->lock();
    status = testing::outcome(handle_request(*held, vantle::StatusRequest{}, kNow));
    heartbeat = testing::outcome(handle_request(*held, vantle::HeartbeatRequest{}, kNow));
    second = testing::outcome(handle_lockdown(*held, {"apply", "person-PASSWORD", std::nullopt}, kNow, slow));
  }
  const auto waited = std::chrono::steady_clock::now() - asked;
  slow.release();
  apply.join();

  EXPECT_LT(waited, std::chrono::milliseconds(100)) << "status and heartbeat waited for the tools";
  EXPECT_EQ(status, "status");
  EXPECT_EQ(heartbeat, "ok");
  EXPECT_EQ(second, "busy: another Lockdown step is under way; ask again once it has finished");
  ASSERT_TRUE(std::holds_alternative<vantle::ReportAnswer>(applied)) << testing::outcome(applied);
}

// A random source that fails leaves the secrets undrawn: apply runs nothing and says why, and the
// rotation waits for the next boot while the audit still runs.
TEST(HandleLockdownTest, AFailingRandomSourceRunsNothing) {
  Guardian g;
  g.facts(true);
  base::testing::FailingRandomSource failing("no entropy");
  vantle::ErrorAnswer refused = error(g.ask("apply"));
  EXPECT_EQ(refused.code, "internal");
  EXPECT_EQ(refused.message, "the system random source failed: no entropy");
  EXPECT_TRUE(g.executor.performed.empty());

  g.lockdown_on();
  g.platform->console.reset();
  ::testing::internal::CaptureStderr();
  lockdown_boot_duty(g.state, kNow, g.executor);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      log.find("lockdown: the system random source failed: no entropy; the vantle password rotates at the "
               "next boot"),
      std::string::npos)
      << log;
  EXPECT_TRUE(g.executor.performed.empty());
  EXPECT_FALSE(g.executor.checked.empty()) << "the audit still runs";
}

TEST(HandleLockdownTest, TheStateAnswersWhileTheFactsAreCollected) {
  struct Case {
    const char* step;
    std::string outcome;  // of the step, once the facts are in
  };
  const std::vector<Case> cases = {
      {"status", "report"},
      {"plan", "report"},
      {"apply", "report"},
      {"audit", "report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Guardian g;
    g.platform->dry = false;
    g.facts();
    g.platform->slow_on = "lockdown_facts";
    testing::FakePlatform& platform = *g.platform;
    std::shared_ptr<GuardianCell> cell = share_guardian_state(std::move(g.state));
    vantle::GuardianToApp answered;
    std::thread step([&] {
      auto held = cell->lock();
      answered = handle_lockdown(*held, {c.step, "person-PASSWORD", std::nullopt}, kNow, g.executor);
    });
    ASSERT_TRUE(platform.hold.wait_begun());

    const auto asked = std::chrono::steady_clock::now();
    std::string status;
    std::string heartbeat;
    {
      auto held = cell->lock();
      status = testing::outcome(handle_request(*held, vantle::StatusRequest{}, kNow));
      heartbeat = testing::outcome(handle_request(*held, vantle::HeartbeatRequest{}, kNow));
    }
    const auto waited = std::chrono::steady_clock::now() - asked;
    platform.hold.release();
    step.join();

    EXPECT_LT(waited, std::chrono::milliseconds(100)) << "status and heartbeat waited for the facts script";
    EXPECT_EQ(status, "status");
    EXPECT_EQ(heartbeat, "ok");
    EXPECT_EQ(testing::outcome(answered), c.outcome);
  }
}

TEST(LockdownBootDutyTest, RotatesOnlyWithNobodySignedInAndRecordsWhatNoLongerHolds) {
  Guardian g;
  g.lockdown_on();
  g.put("bitlocker-sealed.json", "{\"sealed\":true}\n");
  g.state.seal_retry_after_ms = 99;
  g.executor.failing = {"valid:yes", "others:0"};
  ::testing::internal::CaptureStderr();
  lockdown_boot_duty(g.state, kNow, g.executor);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("lockdown: someone is logged in; the vantle password rotates at the next boot"),
            std::string::npos);
  ASSERT_EQ(g.state.tamper.recent_tamper.size(), 1u);
  EXPECT_EQ(g.state.tamper.recent_tamper[0].detail,
            "lockdown audit failed: vantle password works; only the household's recovery key opens the disk");
  EXPECT_FALSE(g.exists("bitlocker-sealed.json"));
  EXPECT_EQ(g.state.seal_retry_after_ms, 0);

  Guardian alone;
  alone.lockdown_on();
  alone.platform->console.reset();
  alone.executor.failing = {
      "# output contains \"valid:yes\""};  // the new password is refused, and so is the audit
  ::testing::internal::CaptureStderr();
  lockdown_boot_duty(alone.state, kNow, alone.executor);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("lockdown rotation: failed at vantle.reset: verification failed: "), std::string::npos)
      << log;
  ASSERT_EQ(alone.state.tamper.recent_tamper.size(), 2u);
  EXPECT_TRUE(alone.state.tamper.recent_tamper[0].detail.starts_with(
      "the vantle password could not be rotated: failed at vantle.reset"));
  EXPECT_TRUE(
      alone.state.tamper.recent_tamper[1].detail.starts_with("lockdown audit failed: vantle password works"));
  EXPECT_LE(alone.state.tamper.recent_tamper[0].detail.size(), 300u);

  Guardian dev;
  dev.platform->dry = true;
  dev.lockdown_on();
  lockdown_boot_duty(dev.state, kNow, dev.executor);
  EXPECT_TRUE(dev.executor.checked.empty());
  EXPECT_TRUE(dev.state.tamper.recent_tamper.empty());
}

}  // namespace
}  // namespace selk::guardian
