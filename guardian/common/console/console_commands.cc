#include "guardian/common/console/console_commands.h"

#include <string>
#include <vector>

#include "base/codec.h"
#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"
#include "guardian/common/console/console_endpoint.h"
#include "guardian/common/console/shield_layout.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/platform/firewall_rules.h"
#include "guardian/common/platform/reg_commands.h"
#include "guardian/common/platform/system_dns.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/common/version.h"
#include "vantle/guardian_client/server_check.h"
#include "vantle/records/app_to_guardian.h"

namespace selk::guardian {
namespace {

namespace json = base::json;

int32_t fail(CommandStreams& streams, std::string_view text) {
  streams.err << "selk-guardian: " << text << "\n";
  streams.err.flush();
  return 1;
}

// A reader's message about text that came from a file: every value it quotes is replaced by "…",
// so the sentence can be shown without showing the file. Field names ("missing field `mac`") are
// the record's own and stay.
std::string without_quoted_values(std::string_view message) {
  std::string out;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '"') {
      size_t j = i + 1;
      while (j < message.size() && message[j] != '"') j += message[j] == '\\' ? 2 : 1;
      out += "\"\u2026\"";
      i = j;
    } else if (c == '`') {
      const size_t end = message.find('`', i + 1);
      const bool field = out.size() >= 6 && out.compare(out.size() - 6, 6, "field ") == 0;
      if (end == std::string_view::npos) {
        out += message.substr(i);
        break;
      }
      out += field ? std::string(message.substr(i, end - i + 1)) : "`\u2026`";
      i = end;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The status request through `client`: the answer, or the error's sentence; one that got no answer
// ends with `unanswered`.
base::Result<vantle::StatusAnswer> ask_status(vantle::GuardianClient& client,
                                              std::string_view unanswered = "") {
  vantle::GuardianResult result = client.request(vantle::StatusRequest{}, kStatusLimit);
  if (const auto* error = std::get_if<vantle::GuardianError>(&result)) {
    return base::Error(error->display() + std::string(unanswered));
  }
  const vantle::GuardianToApp& answer = std::get<vantle::GuardianToApp>(result);
  if (const auto* status = std::get_if<vantle::StatusAnswer>(&answer)) return *status;
  return base::Error(vantle::unexpected_answer(answer).display());
}

base::Result<vantle::StatusAnswer> ask_status(ConsoleSystem& system, const GuardianPaths& paths) {
  SELK_ASSIGN_OR_RETURN(std::shared_ptr<vantle::GuardianClient> client, system.guardian_client(paths));
  // Nothing answering says where the console looked, so that a development run can be named.
  return ask_status(*client, "; looked for a guardian at " + console_endpoint(paths).looked_at);
}

std::string_view outcome_label(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::kFailed:
      return "FAIL";
    case CheckOutcome::kPassed:
      return "ok  ";
    case CheckOutcome::kSkipped:
      break;
  }
  return "skip";
}

CheckOutcome passed_if(bool ok) { return ok ? CheckOutcome::kPassed : CheckOutcome::kFailed; }

// Check 5: every connected adapter asks only a loopback resolver.
void check_adapters(int32_t& failures, ConsoleSystem& system, std::ostream& out) {
  constexpr std::string_view kName = "every connected adapter uses the resolver";
  std::vector<std::string> offending;
  bool any = false;
  for (const AdapterInfo& adapter : system.windows_system().list_adapters()) {
    if (!is_connected(adapter)) continue;
    any = true;
    if (!is_pointed_at_resolver(adapter)) offending.push_back(adapter.friendly_name);
  }
  if (!offending.empty()) {
    std::string detail = "not: ";
    for (size_t i = 0; i < offending.size(); ++i) detail += (i == 0 ? "" : ", ") + offending[i];
    print_check(failures, CheckOutcome::kFailed, kName, detail, out);
    return;
  }
  print_check(failures, passed_if(any), kName, "", out);
}

void check_firewall(int32_t& failures, ConsoleSystem& system, std::ostream& out) {
  WindowsSystem& registry = system.windows_system();
  const std::string key(kFirewallRulesKey);
  const bool both =
      registry.reg_read_string(key, "SelkDNS-UDP") && registry.reg_read_string(key, "SelkDNS-TCP");
  print_check(failures, passed_if(both), "firewall rules present", kFirewallGroup, out);
}

void check_safe_mode(int32_t& failures, ConsoleSystem& system, std::ostream& out) {
  for (const std::string& key : safe_boot_keys()) {
    if (system.windows_system().reg_read_string(key, "") != "Service") {
      print_check(failures, CheckOutcome::kSkipped, "starts in Safe Mode",
                  "not registered (policy no_safe_boot off?)", out);
      return;
    }
  }
  print_check(failures, CheckOutcome::kPassed, "starts in Safe Mode", "", out);
}

}  // namespace

GuardianPaths installed_paths(const CliArgs& args) {
  return guardian_paths(std::string(args.value("--root").value_or("")), false);
}

base::Result<std::shared_ptr<vantle::GuardianClient>> start_cli_client(const GuardianPaths& paths) {
  std::optional<std::string> installed;
  if (base::path_exists(paths.guardian_exe)) installed = paths.guardian_exe;
  const ConsoleEndpoint where = console_endpoint(paths);
  return vantle::GuardianClient::start(
      where.endpoint, "cli:" + std::string(kGuardianVersion),
      vantle::real_server_policy(std::move(installed), where.outside_installation));
}

base::Result<vantle::GateTicket> uninstall_with_ticket(const CliArgs& args) {
  std::optional<std::string_view> value = args.value("--ticket");
  if (!value) return base::Error("this needs --ticket (from the access gate in Selk Vantle)");
  std::string text(*value);
  bool from_file = false;
  // The look decides only whether the value is a path; the read itself refuses a link or anything
  // but a regular file that took the file's place since.
  if (base::Result<base::os::NodeStatus> node = base::path_status(text);
      node.ok() && node->kind == base::os::PathKind::kFile && !node->link) {
    SELK_ASSIGN_OR_RETURN(text, base::read_file_no_link(text, kTicketFileMaxBytes));
    from_file = true;
  }
  base::Result<vantle::GateTicket> ticket = json::from_text<vantle::GateTicket>(base::trim_white_space(text));
  if (ticket.ok()) return ticket;
  const std::string message = ticket.error().message();
  return base::Error("not a gate ticket: " + (from_file ? without_quoted_values(message) : message));
}

void print_check(int32_t& failures, CheckOutcome outcome, std::string_view name, std::string_view detail,
                 std::ostream& out) {
  out << outcome_label(outcome) << " " << name;
  if (!detail.empty()) out << " \u2014 " << detail;
  out << "\n";
  if (outcome == CheckOutcome::kFailed) ++failures;
}

int32_t status_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams) {
  base::Result<vantle::StatusAnswer> status = ask_status(system, installed_paths(args));
  if (!status.ok()) return fail(streams, status.error().message());
  // Written through a value: its objects keep their keys in name order at every depth.
  streams.out << json::to_pretty_text(json::to_value(*status)) << "\n";
  streams.out.flush();
  return 0;
}

int32_t selftest_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams,
                         bool dns_paused) {
  const GuardianPaths paths = installed_paths(args);
  std::ostream& out = streams.out;
  int32_t failures = 0;

  // Without a root, a system whose paths are not Windows paths has no installation to look at.
  if (!base::is_absolute_path(paths.guardian_exe)) {
    print_check(failures, CheckOutcome::kFailed, "guardian installed",
                "nothing to check: " + paths.guardian_exe +
                    " is not a path of this system (a development run's root: --root DIR)",
                out);
  } else {
    base::Result<base::os::NodeStatus> exe = base::path_status(paths.guardian_exe);
    print_check(failures, passed_if(exe.ok() && exe->kind != base::os::PathKind::kMissing),
                "guardian installed", paths.guardian_exe, out);
  }

  const std::optional<ServiceState> state = system.service_state();
  print_check(failures, passed_if(state == ServiceState::kRunning), "service running",
              service_state_text(state), out);

  if (std::optional<std::string> sddl = system.read_service_sddl()) {
    print_check(failures, passed_if(service_dacl_matches(*sddl, kHardenedServiceSddl)),
                "service permissions are Selk's", "", out);
  } else {
    print_check(failures, CheckOutcome::kSkipped, "service permissions are Selk's", "", out);
  }

  base::Result<vantle::StatusAnswer> answered = ask_status(system, paths);
  print_check(failures, passed_if(answered.ok()), "pipe answers",
              answered.ok() ? "" : answered.error().message(), out);

  constexpr std::string_view kCanaryCheck = "resolver on 127.0.0.1:53 refuses the DoH canary";
  if (dns_paused) {
    print_check(failures, CheckOutcome::kSkipped, "every connected adapter uses the resolver", kDnsPausedSkip,
                out);
    print_check(failures, CheckOutcome::kSkipped, kCanaryCheck, kDnsPausedSkip, out);
    print_check(failures, CheckOutcome::kSkipped, "firewall rules present", kDnsPausedSkip, out);
  } else {
    check_adapters(failures, system, out);
    print_check(failures, passed_if(system.resolver_refuses_canary()), kCanaryCheck, "", out);
    check_firewall(failures, system, out);
  }

  check_safe_mode(failures, system, out);

  if (base::path_exists(lockdown_files(paths.state_dir).marker)) {
    print_check(failures, CheckOutcome::kSkipped, "lockdown is on", "run `selk-guardian lockdown audit`",
                out);
  }
  out.flush();
  return failures > 0 ? 1 : 0;
}

int32_t prepare_upgrade_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams) {
  const GuardianPaths paths = installed_paths(args);
  base::Result<bool> exists = system.service_exists();
  if (!exists.ok()) {
    streams.err << "selk-guardian: could not ask the service manager: " << exists.error().message() << "\n";
  } else if (!*exists) {
    streams.out << "no guardian installed: nothing to prepare\n";
    streams.out.flush();
    return 0;
  }
  vantle::PrepareUpgradeRequest request{.restart = args.has_flag("--restart"), .ticket = std::nullopt};
  if (args.value("--ticket")) {
    base::Result<vantle::GateTicket> ticket = uninstall_with_ticket(args);
    if (!ticket.ok()) return fail(streams, ticket.error().message());
    request.ticket = std::move(*ticket);
  }
  base::Result<std::shared_ptr<vantle::GuardianClient>> client = system.guardian_client(paths);
  if (!client.ok()) return fail(streams, "the guardian did not answer: " + client.error().message());
  vantle::GuardianResult result =
      (*client)->submit_request(json::to_value(vantle::RawRequest{std::move(request)}), kPrepareUpgradeLimit);
  if (const auto* error = std::get_if<vantle::GuardianError>(&result)) {
    return fail(streams, "the guardian did not answer: " + error->display());
  }
  const vantle::GuardianToApp& answer = std::get<vantle::GuardianToApp>(result);
  if (std::holds_alternative<vantle::OkAnswer>(answer)) {
    streams.out << "the guardian unlocked Selk for the upgrade (15 minutes)\n";
    streams.out.flush();
    return 0;
  }
  if (const auto* refused = std::get_if<vantle::ErrorAnswer>(&answer)) {
    return fail(streams, "refused (" + refused->code + "): " + refused->message);
  }
  return fail(streams, "unexpected answer " + vantle::debug_text(answer));
}

int32_t uninstall_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams) {
  const GuardianPaths paths = installed_paths(args);
  base::Result<bool> exists = system.service_exists();
  if (!exists.ok()) return fail(streams, "could not ask the service manager: " + exists.error().message());
  if (!*exists) {
    streams.out << "the guardian is not installed\n";
    streams.out.flush();
    return 3;
  }
  base::Result<vantle::GateTicket> ticket = uninstall_with_ticket(args);
  if (!ticket.ok()) return fail(streams, ticket.error().message());
  base::Result<std::shared_ptr<vantle::GuardianClient>> client = system.guardian_client(paths);
  if (!client.ok()) return fail(streams, client.error().message());
  base::Status accepted = (*client)->uninstall(*ticket);
  if (!accepted.ok()) return fail(streams, accepted.error().message());
  // The guardian removes itself from its ticker; an uninstall that fails there leaves the service
  // registered and the guardian running, which must not read as a removal.
  const int64_t until = system.clock().monotonic_ms() + kUninstallWaitMs;
  while (true) {
    base::Result<bool> still = system.service_exists();
    if (!still.ok()) {
      return fail(streams,
                  "the guardian accepted the ticket; could not ask the service manager whether it is gone: " +
                      still.error().message());
    }
    if (!*still) break;
    if (system.clock().monotonic_ms() >= until) {
      return fail(streams,
                  "the guardian accepted the ticket but is still installed after 30 s; see guardian.log");
    }
    system.clock().sleep_ms(kUninstallPollMs);
  }
  streams.out << "the guardian accepted the ticket and removed itself\n";
  streams.out.flush();
  return 0;
}

int32_t shield_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams) {
  std::optional<std::string> text(std::string(args.value("--text").value_or(kDefaultShieldText)));
  if (text->empty()) text.reset();
  return system.run_shield(text, streams.err);
}

}  // namespace selk::guardian
