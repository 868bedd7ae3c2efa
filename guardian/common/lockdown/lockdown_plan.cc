#include "guardian/common/lockdown/lockdown_plan.h"

#include <array>
#include <cstdio>

#include "base/crypto/random.h"
#include "base/unicode.h"

namespace selk::guardian {
namespace {

template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

bool plain_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+,-./:=_").find(c) != std::string_view::npos;
}

// A double-quoted string with backslash escapes, as the listing shows a check's expected text.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char hex[12];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string_view secret_placeholder(SecretKind kind) {
  switch (kind) {
    case SecretKind::kPersonPassword:
      return "<your-password>";
    case SecretKind::kVantlePassword:
      return "<vantle-password>";
    case SecretKind::kNewVantlePassword:
      return "<new-vantle-password>";
    case SecretKind::kRecoveryKey:
      return "<recovery-key>";
  }
  return "<secret>";
}

const std::optional<std::string>& PlanSecrets::get(SecretKind kind) const {
  switch (kind) {
    case SecretKind::kPersonPassword:
      return person_password;
    case SecretKind::kVantlePassword:
      return vantle_password;
    case SecretKind::kNewVantlePassword:
      return new_vantle_password;
    case SecretKind::kRecoveryKey:
      return recovery_key;
  }
  return person_password;
}

std::string_view plan_kind_name(PlanKind kind) {
  switch (kind) {
    case PlanKind::kLockdown:
      return "Lockdown";
    case PlanKind::kBreakGlass:
      return "BreakGlass";
    case PlanKind::kRotate:
      return "Rotate";
  }
  return "Lockdown";
}

base::Result<std::string> generate_vantle_password() {
  SELK_ASSIGN_OR_RETURN(auto bytes, base::random_bytes<24>());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(48);
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string recovery_key_from_bytes(const uint8_t (&bytes)[16]) {
  std::string out;
  for (int i = 0; i < 8; ++i) {
    const uint32_t word = bytes[2 * i] | (static_cast<uint32_t>(bytes[2 * i + 1]) << 8);
    char group[8];
    std::snprintf(group, sizeof group, "%06u", static_cast<unsigned>(word * 11));
    if (i > 0) out += '-';
    out += group;
  }
  return out;
}

base::Result<std::string> generate_recovery_key() {
  SELK_ASSIGN_OR_RETURN(auto random, base::random_bytes<16>());
  uint8_t bytes[16];
  for (size_t i = 0; i < 16; ++i) bytes[i] = random[i];
  return recovery_key_from_bytes(bytes);
}

PlanCommand powershell_command(std::string script, std::vector<InputLine> stdin_lines) {
  PlanCommand command;
  command.program = "powershell.exe";
  command.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                  "Bypass",     "-Command",        std::move(script)};
  if (!stdin_lines.empty()) command.stdin_lines = std::move(stdin_lines);
  return command;
}

std::string show_word(std::string_view word) {
  bool plain = !word.empty();
  for (char c : word) plain = plain && plain_word_char(c);
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string show_command(const PlanCommand& command) {
  std::string out = show_word(command.program);
  for (const std::string& arg : command.args) {
    out += ' ';
    out += show_word(arg);
  }
  if (command.stdin_lines) {
    std::vector<std::string> lines;
    for (const InputLine& line : *command.stdin_lines) {
      lines.push_back(
          std::visit(Overload{[](const std::string& text) { return text; },
                              [](SecretKind kind) { return std::string(secret_placeholder(kind)); }},
                     line));
    }
    out += "  <<< stdin: ";
    out += join(lines, " / ");
  }
  return out;
}

std::string show_check(const PlanCheck& check) {
  std::string out = show_command(check.command);
  switch (check.kind) {
    case CheckKind::kMustSucceed:
      return out + "  # must succeed";
    case CheckKind::kOutputContains:
      return out.append("  # output contains ").append(quoted(check.expected));
    case CheckKind::kOutputLacks:
      return out.append("  # output lacks ").append(quoted(check.expected));
  }
  return out;
}

std::string show_action(const PlanAction& action) {
  return std::visit(
      Overload{
          [](const RunAction& a) { return show_command(a.command); },
          [](const WriteSecretAction& a) {
            return "(write " + std::string(secret_placeholder(a.secret)) + " to " + a.path + ", mode 0600)";
          },
          [](const WriteFileAction& a) { return "(write " + a.path + ")"; },
          [](const CaptureAction& a) { return show_command(a.command) + " > " + show_word(a.path); },
          [](const RemoveAction& a) { return "(remove " + a.path + ")"; },
          [](const RenameAction& a) { return "(rename " + a.from + " -> " + a.to + ")"; },
      },
      action);
}

std::string plan_listing(const LockdownPlan& plan) {
  std::string out = "# " + std::string(plan_kind_name(plan.kind)) + " plan (Windows) for " + plan.who + "\n";
  out += "# On any failure every completed step is undone in reverse order.\n";
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const PlanStep& step = plan.steps[i];
    out.append("\n## ")
        .append(std::to_string(i + 1))
        .append(". ")
        .append(step.id)
        .append(" \u2014 ")
        .append(step.text);
    out += '\n';
    for (const PlanAction& action : step.script) out.append("   $ ").append(show_action(action)).append("\n");
    for (const PlanCheck& check : step.verify)
      out.append("   verify: ").append(show_check(check)).append("\n");
    for (const PlanAction& action : step.undo)
      out.append("   undo: ").append(show_action(action)).append("\n");
  }
  return out;
}

base::Status RecordingExecutor::perform(const PlanAction& action, const PlanSecrets&) {
  lines_.push_back(show_action(action));
  return base::ok_status();
}

bool RecordingExecutor::holds(const PlanCheck& check, const PlanSecrets&) {
  lines_.push_back(std::string("verify: ").append(show_check(check)));
  return true;
}

PlanRun run_plan(const std::vector<PlanStep>& steps, PlanExecutor& executor, const PlanSecrets& secrets) {
  PlanRun run;
  std::vector<const PlanStep*> entered;
  for (const PlanStep& step : steps) {
    entered.push_back(&step);
    std::optional<std::string> error;
    for (const PlanAction& action : step.script) {
      base::Status done = executor.perform(action, secrets);
      if (!done.ok()) {
        error = done.error().message();
        break;
      }
    }
    if (!error) {
      for (const PlanCheck& check : step.verify) {
        if (!executor.holds(check, secrets)) {
          error = "verification failed: " + show_check(check);
          break;
        }
      }
    }
    if (!error) {
      run.done.push_back(step.id);
      continue;
    }
    run.failure = PlanFailure{step.id, *error};
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
      for (const PlanAction& action : (*it)->undo) {
        base::Status undone = executor.perform(action, secrets);
        if (!undone.ok()) run.rollback_failures.push_back({(*it)->id, undone.error().message()});
      }
      run.rolled_back.push_back((*it)->id);
    }
    return run;
  }
  run.ok = true;
  return run;
}

std::string plan_outcome_text(const PlanRun& run) {
  if (run.ok) return "done: " + join(run.done, ", ");
  std::string out = "failed at " +
                    (run.failure ? run.failure->step + ": " + run.failure->error : std::string(":")) +
                    "; rolled back: " + join(run.rolled_back, ", ");
  if (!run.rollback_failures.empty()) {
    std::vector<std::string> failures;
    for (const PlanFailure& f : run.rollback_failures) failures.push_back(f.step + ": " + f.error);
    out += "; ROLLBACK INCOMPLETE (" + join(failures, "; ") + ") \u2014 check the accounts by hand";
  }
  return out;
}

std::vector<vantle::AppliedItem> plan_items(const PlanRun& run) {
  using vantle::Applied;
  std::vector<vantle::AppliedItem> items;
  for (const std::string& id : run.done) items.push_back({"lockdown." + id, Applied::kOn, ""});
  if (run.failure) {
    items.push_back({"lockdown." + run.failure->step, Applied::kFailed, run.failure->error});
    items.push_back({"lockdown.rolled_back", Applied::kOff, join(run.rolled_back, ", ")});
  }
  for (const PlanFailure& f : run.rollback_failures) {
    items.push_back({"lockdown.rollback." + f.step, Applied::kFailed, f.error});
  }
  items.push_back(
      {"lockdown.admin_transfer", run.ok ? Applied::kOn : Applied::kFailed, plan_outcome_text(run)});
  return items;
}

vantle::GuardianToApp plan_report(const PlanRun& run) {
  vantle::ReportAnswer answer;
  answer.report.version = 0;
  answer.report.items = plan_items(run);
  return answer;
}

vantle::GuardianToApp lockdown_error_reply(std::string_view code, std::string_view message) {
  return vantle::ErrorAnswer{std::string(code), std::string(message)};
}

std::string without_recovery_lines(std::string_view text) {
  std::string out;
  bool first = true;
  while (true) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!base::trim_white_space(line).starts_with("num:")) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    text = text.substr(end + 1);
  }
  return out;
}

}  // namespace selk::guardian
