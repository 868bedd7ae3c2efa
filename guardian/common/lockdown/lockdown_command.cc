#include "guardian/common/lockdown/lockdown_command.h"

#include "base/codec.h"
#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"
#include "guardian/common/console/console_commands.h"
#include "guardian/common/lockdown/lockdown_facts.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/lockdown/lockdown_plans.h"
#include "guardian/common/state/paths.h"
#include "guardian/common/version.h"
#include "vantle/guardian_client/guardian_client.h"

namespace selk::guardian {
namespace {

base::Result<Facts> preview_facts(const CliArgs& args) {
  std::optional<std::string_view> path = args.value("--facts");
  if (!path) return collect_lockdown_facts();
  const std::string file(*path);
  base::Result<std::string> text = base::read_file(file, 1024 * 1024);
  if (!text.ok()) return base::Error(file + ": " + text.error().message());
  base::Result<Facts> facts = base::json::from_text<Facts>(base::trim_white_space(*text));
  if (!facts.ok()) return base::Error(file + ": " + facts.error().message());
  return facts;
}

base::Status preview(const CliArgs& args, const std::string& step, std::ostream& out) {
  SELK_ASSIGN_OR_RETURN(Facts facts, preview_facts(args));
  const std::string root(args.value("--root").value_or(""));
  const LockdownFiles files = lockdown_files(guardian_paths(root, !root.empty()).state_dir);
  if (step == "audit") {
    for (const auto& [text, check] : audit_checks(facts.human_sid))
      out << "check " << text << ": " << show_check(check) << "\n";
    return base::ok_status();
  }
  base::Result<LockdownPlan> plan = base::Error("not a lockdown step: " + step);
  if (step == "plan" || step == "apply") {
    plan = lockdown_plan(facts, files);
  } else if (step == "break-glass") {
    plan = break_glass_plan(facts, files);
  } else if (step == "rotate") {
    plan = rotation_plan(files);
  } else {
    return plan.error();
  }
  if (!plan.ok()) return base::Error("refused: " + plan.error().message());
  out << plan_listing(*plan) << "\n";
  PlanSecrets secrets{"x", "x", "x", "x"};
  RecordingExecutor recorder;
  PlanRun run = run_plan(plan->steps, recorder, secrets);
  out << "\n# dry run, in order (" << plan_outcome_text(run) << "):\n";
  for (const std::string& line : recorder.lines()) out << "  " << line << "\n";
  return base::ok_status();
}

base::Result<vantle::ProtectionReport> ask_guardian(const CliArgs& args, const std::string& step,
                                                    const std::optional<vantle::GateTicket>& ticket) {
  std::string endpoint = vantle::guardian_endpoint();
  bool named = vantle::guardian_endpoint_from_environment();
  if (std::optional<std::string_view> root = args.value("--root"); root && !root->empty()) {
    SELK_ASSIGN_OR_RETURN(std::string name,
                          base::read_file(base::join_path(std::string(*root), "pipe-name.txt"), 4096));
    endpoint = std::string(base::trim_white_space(name));
    named = true;
  }
  SELK_ASSIGN_OR_RETURN(std::shared_ptr<vantle::GuardianClient> client,
                        vantle::GuardianClient::start(endpoint, "cli:" + std::string(kGuardianVersion),
                                                      vantle::real_server_policy(std::nullopt, named)));
  return client->lockdown(step, "", ticket);
}

}  // namespace

base::Status lockdown_command(const CliArgs& args, std::ostream& out, const LockdownAsk& ask) {
  const std::string step = args.positionals.empty() ? "plan" : args.positionals.front();
  if (step == "plan" || args.has_flag("--dry-run")) return preview(args, step, out);
  if (step == "rotate") return base::Error("the guardian rotates the vantle password itself at every boot");
  if (step != "apply" && step != "audit" && step != "break-glass")
    return base::Error("not a lockdown step: " + step);
  std::optional<vantle::GateTicket> ticket;
  if (step == "break-glass") {
    SELK_ASSIGN_OR_RETURN(vantle::GateTicket read, uninstall_with_ticket(args));
    ticket = std::move(read);
  }
  const std::string wire_step = step == "break-glass" ? "break_glass" : step;
  base::Result<vantle::ProtectionReport> report =
      ask ? ask(wire_step, ticket) : ask_guardian(args, wire_step, ticket);
  if (!report.ok()) return report.error();
  bool failed = false;
  for (const vantle::AppliedItem& item : report->items) {
    const bool bad = item.state == vantle::Applied::kFailed;
    failed = failed || bad;
    out << (bad ? "FAIL" : "ok  ") << " " << item.id;
    if (!item.detail.empty()) out << " \u2014 " << item.detail;
    out << "\n";
  }
  if (failed) return base::Error("lockdown did not complete");
  return base::ok_status();
}

}  // namespace selk::guardian
