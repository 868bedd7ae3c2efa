#include "guardian/common/lockdown/lockdown_runtime.h"

#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "base/os/data_protection.h"
#include "base/unicode.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/gate/gate_file.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/lockdown/lockdown_executor.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/lockdown/lockdown_plans.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/tamper.h"

namespace selk::guardian {
namespace {

namespace json = base::json;
using vantle::Applied;
using vantle::AppliedItem;
using vantle::GuardianToApp;

GuardianToApp report(std::vector<AppliedItem> items) {
  vantle::ReportAnswer answer;
  answer.report.version = 0;
  answer.report.items = std::move(items);
  return answer;
}

// The person a break glass or an audit is for: the marker's, else the facts'.
Facts with_marked_person(Facts facts, const std::string& state_dir) {
  if (std::optional<MarkedPerson> marked = read_lockdown_marker(state_dir)) {
    facts.human = marked->human;
    facts.human_sid = marked->sid;
  }
  return facts;
}

// The facts script runs PowerShell for seconds and only reads the system, so it runs with the
// state lock let go; the platform object itself lives as long as the state.
base::Result<Facts> collect_facts(GuardianState& state) {
  Platform& platform = *state.platform;
  std::optional<base::Result<Facts>> facts;
  state.run_unlocked([&] { facts.emplace(platform.lockdown_facts()); });
  return *std::move(facts);
}

GuardianToApp run_and_book(GuardianState& state, const LockdownPlan& plan, const PlanSecrets& secrets,
                           int64_t now_ms, PlanExecutor& executor) {
  const bool dry_run = state.platform->is_dry_run();
  PlanRun run;
  // The tool runs take minutes: they need only the plan and the secrets, never the state.
  state.run_unlocked([&] { run = execute_lockdown_plan(dry_run, plan.steps, secrets, executor); });
  log_plan_outcome(state, run, now_ms);
  std::vector<AppliedItem> items = plan_items(run);
  for (AppliedItem& item : items) item.detail = without_recovery_lines(item.detail);
  return report(std::move(items));
}

bool uses_secret(const LockdownPlan& plan, SecretKind kind) {
  for (SecretKind k : plan.secrets) {
    if (k == kind) return true;
  }
  return false;
}

std::vector<AppliedItem> audit(GuardianState& state, PlanExecutor& executor) {
  const std::string& dir = state.paths.state_dir;
  base::Result<Facts> collected = collect_facts(state);
  Facts facts = with_marked_person(collected.ok() ? *collected : Facts{}, dir);
  std::vector<std::pair<std::string, PlanCheck>> checks = audit_checks(facts.human_sid);
  if (base::path_exists(lockdown_files(dir).bitlocker_sealed)) {
    checks.emplace_back(
        std::string(kSealAuditText),
        PlanCheck{CheckKind::kOutputContains,
                  bitlocker_command("$others = @(Ids 3 | Where-Object { (Num $_) -ne $mine }).Count + "
                                    "@(Ids 2).Count; 'others:' + $others + ' selk-key:' + [bool](FindKey "
                                    "$mine)"),
                  "others:0 selk-key:True"});
  }
  PlanSecrets secrets;
  secrets.vantle_password = read_vantle_password(dir);
  secrets.recovery_key = read_bitlocker_key(dir);
  const bool person_known = is_valid_sid(facts.human_sid);
  const bool dry_run = state.platform->is_dry_run();
  std::vector<AppliedItem> items;
  // The checks run tools, with nothing of the state needed.
  state.run_unlocked([&] {
    for (size_t i = 0; i < checks.size(); ++i) {
      const auto& [text, check] = checks[i];
      AppliedItem item{"lockdown.audit." + text, Applied::kFailed, ""};
      if (dry_run) {
        item.detail = std::string(kNotCheckedInDevRun);
      } else if (i == 1 && !person_known) {
        // Without a person the administrator test would ask about nobody and pass.
        item.detail = std::string(kNoRecordedPerson);
      } else if (executor.holds(check, secrets)) {
        item.state = Applied::kOn;
      }
      items.push_back(std::move(item));
    }
  });
  return items;
}

}  // namespace

std::mutex& lockdown_tool_work() {
  static std::mutex work;
  return work;
}

std::optional<std::string> read_vantle_password(const std::string& state_dir) {
  auto bytes = base::read_file(lockdown_files(state_dir).vantle_key, 4'096);
  if (!bytes.ok()) return std::nullopt;
  const std::string text = unseal_secret_file(*bytes, base::user_data_protection());
  std::string_view password = base::trim_white_space(text);
  if (password.empty()) return std::nullopt;
  return std::string(password);
}

std::optional<MarkedPerson> read_lockdown_marker(const std::string& state_dir) {
  auto text = base::read_file(lockdown_files(state_dir).marker, 64 * 1024);
  if (!text.ok()) return std::nullopt;
  auto value = json::parse(*text);
  if (!value.ok() || !value->is_object()) return std::nullopt;
  const json::Value* human = value->find("human");
  const json::Value* sid = value->find("sid");
  if (human == nullptr || sid == nullptr || !human->is_string() || !sid->is_string()) return std::nullopt;
  if (!is_valid_sid(sid->as_string())) return std::nullopt;
  return MarkedPerson{human->as_string(), sid->as_string()};
}

GuardianToApp handle_lockdown(GuardianState& state, const vantle::LockdownRequest& request, int64_t now_ms,
                              PlanExecutor& executor) {
  const std::string& dir = state.paths.state_dir;
  const LockdownFiles files = lockdown_files(dir);
  const std::string& step = request.step;
  if (step == "status") {
    if (lockdown_is_on(dir)) return report({{"lockdown.admin_transfer", Applied::kOn, ""}});
    AppliedItem ready{"lockdown.ready", Applied::kOn, ""};
    base::Result<Facts> facts = collect_facts(state);
    if (!facts.ok()) {
      ready = {"lockdown.ready", Applied::kUnsupported, facts.error().message()};
    } else if (auto plan = lockdown_plan(*facts, files); !plan.ok()) {
      ready = {"lockdown.ready", Applied::kUnsupported, plan.error().message()};
    }
    return report({{"lockdown.admin_transfer", Applied::kOff, ""}, ready});
  }
  // Steps that run tools let go of the state lock meanwhile; a second one waits for nobody (which
  // could hold the state lock while the first needs it back) but is refused.
  std::unique_lock<std::mutex> work(lockdown_tool_work(), std::defer_lock);
  if ((step == "apply" || step == "audit" || step == "break_glass") && !work.try_lock()) {
    return lockdown_error_reply("busy", "another Lockdown step is under way; ask again once it has finished");
  }
  if (step == "plan" || step == "apply") {
    base::Result<Facts> facts = collect_facts(state);
    if (!facts.ok()) return lockdown_error_reply("facts", facts.error().message());
    base::Result<LockdownPlan> plan = lockdown_plan(*facts, files);
    if (!plan.ok()) return lockdown_error_reply("refused", plan.error().message());
    if (step == "plan") return report({{"lockdown.plan", Applied::kOff, plan_listing(*plan)}});
    PlanSecrets secrets;
    secrets.person_password = request.admin_password;
    base::Result<std::string> password = generate_vantle_password();
    if (!password.ok()) return lockdown_error_reply("internal", password.error().message());
    secrets.vantle_password = *std::move(password);
    if (uses_secret(*plan, SecretKind::kRecoveryKey)) {
      base::Result<std::string> key = generate_recovery_key();
      if (!key.ok()) return lockdown_error_reply("internal", key.error().message());
      secrets.recovery_key = *std::move(key);
    }
    return run_and_book(state, *plan, secrets, now_ms, executor);
  }
  if (step == "audit") return report(audit(state, executor));
  if (step == "break_glass") {
    base::Status redeemed = redeem_ticket_saved(state, request.ticket, "break_glass", now_ms);
    if (!redeemed.ok()) return lockdown_error_reply(redeemed.error().code(), redeemed.error().message());
    base::Result<Facts> facts = collect_facts(state);
    std::optional<MarkedPerson> marked = read_lockdown_marker(dir);
    if (!facts.ok() && !marked) return lockdown_error_reply("facts", facts.error().message());
    base::Result<LockdownPlan> plan =
        break_glass_plan(with_marked_person(facts.ok() ? *facts : Facts{}, dir), files);
    if (!plan.ok()) return lockdown_error_reply("refused", plan.error().message());
    PlanSecrets secrets;
    secrets.person_password = request.admin_password;
    secrets.vantle_password = read_vantle_password(dir);
    return run_and_book(state, *plan, secrets, now_ms, executor);
  }
  return lockdown_error_reply("unknown", "not a lockdown step: " + json::to_compact_text(json::Value(step)));
}

GuardianToApp handle_lockdown(GuardianState& state, const vantle::LockdownRequest& request, int64_t now_ms) {
  SystemExecutor executor(build_command_runner(), base::user_data_protection());
  return handle_lockdown(state, request, now_ms, executor);
}

void lockdown_boot_duty(GuardianState& state, int64_t now_ms, PlanExecutor& executor) {
  const std::string& dir = state.paths.state_dir;
  if (state.platform->is_dry_run() || !lockdown_is_on(dir)) return;
  base::Result<std::string> password = base::Error("");
  if (state.platform->console_session()) {
    log_line("lockdown: someone is logged in; the vantle password rotates at the next boot");
  } else if (password = generate_vantle_password(); !password.ok()) {
    log_line("lockdown: " + password.error().message() + "; the vantle password rotates at the next boot");
  } else {
    PlanSecrets secrets;
    secrets.vantle_password = read_vantle_password(dir);
    secrets.new_vantle_password = *std::move(password);
    PlanRun run = run_plan(rotation_plan(lockdown_files(dir)).steps, executor, secrets);
    const std::string outcome = without_recovery_lines(plan_outcome_text(run));
    log_line("lockdown rotation: " + outcome);
    if (!run.ok) {
      record_tamper(state, tamper_event(TamperKind::kAdminChanged, now_ms,
                                        "the vantle password could not be rotated: " + outcome, false));
    }
  }
  std::vector<std::string> failed;
  for (const AppliedItem& item : audit(state, executor)) {
    if (item.state == Applied::kFailed)
      failed.push_back(item.id.substr(std::string_view("lockdown.audit.").size()));
  }
  if (failed.empty()) return;
  std::string detail = "lockdown audit failed: ";
  bool recovery = false;
  for (size_t i = 0; i < failed.size(); ++i) {
    if (i > 0) detail += "; ";
    detail += failed[i];
    recovery = recovery || failed[i].find("recovery key") != std::string::npos;
  }
  record_tamper(state, tamper_event(TamperKind::kAdminChanged, now_ms, detail, false));
  if (recovery) {
    (void)base::remove_file(lockdown_files(dir).bitlocker_sealed);
    state.seal_retry_after_ms = 0;
  }
}

void lockdown_boot_duty(GuardianState& state, int64_t now_ms) {
  SystemExecutor executor(build_command_runner(), base::user_data_protection());
  lockdown_boot_duty(state, now_ms, executor);
}

}  // namespace selk::guardian
