#include "guardian/common/platform/tool_run.h"

#include <cstdio>
#include <cstdlib>

#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::guardian {
namespace {

constexpr size_t kDetailChars = 400;

bool plain_argument(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string exit_status_text(uint32_t code) {
  if ((code & 0x80000000u) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return "exit code: " + std::string(hex);
  }
  return "exit code: " + std::to_string(code);
}

}  // namespace

std::optional<std::string> system_root() {
  const char* root = std::getenv("SystemRoot");
  if (root == nullptr || *root == '\0') return std::nullopt;
  return std::string(root);
}

std::string system_tool_path(std::string_view name, const std::optional<std::string>& system_root) {
  const std::string root = system_root && !system_root->empty() ? *system_root : std::string("C:\\Windows");
  if (name == "powershell.exe") return root + "\\System32\\WindowsPowerShell\\v1.0\\" + std::string(name);
  return root + "\\System32\\" + std::string(name);
}

std::string shell_quote(std::string_view text) {
  if (plain_argument(text)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string printed_command_line(std::string_view program, std::span<const std::string> args) {
  std::string line = shell_quote(program);
  for (const std::string& a : args) {
    line += ' ';
    line += shell_quote(a);
  }
  return line;
}

std::vector<std::string> ps_quote_all(std::span<const std::string> items) {
  // ' and the four quotation marks PowerShell also takes for it, as UTF-8.
  static constexpr std::string_view kQuotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                 "\xE2\x80\x9B"};
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const std::string& item : items) {
    std::string literal = "'";
    for (size_t i = 0; i < item.size();) {
      bool doubled = false;
      for (std::string_view q : kQuotes) {
        if (std::string_view(item).substr(i).starts_with(q)) {
          literal.append(q);
          literal.append(q);
          i += q.size();
          doubled = true;
          break;
        }
      }
      if (!doubled) literal += item[i++];
    }
    literal += '\'';
    out.push_back(std::move(literal));
  }
  return out;
}

std::vector<std::string> args_from_strs(std::span<const std::string_view> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

base::Result<std::string> tool_outcome_text(std::string_view program, const base::ProcessOutcome& outcome) {
  std::string text = base::to_valid_utf8(outcome.out) + base::to_valid_utf8(outcome.err);
  if (outcome.exit_code == 0) return text;
  const std::string detail(base::first_chars(base::trim_white_space(text), kDetailChars));
  return base::Error(std::string(program) + " exited " + exit_status_text(outcome.exit_code) + ": " + detail);
}

base::Result<std::string> run_capture(const ProcessLauncher& launch, std::string_view program,
                                      std::span<const std::string> args, int64_t time_limit_ms) {
  base::ProcessSpec spec;
  spec.program = std::string(program);
  spec.args.assign(args.begin(), args.end());
  spec.time_limit_ms = time_limit_ms;
  SELK_ASSIGN_OR_RETURN(base::ProcessOutcome outcome, launch(spec));
  return tool_outcome_text(program, outcome);
}

base::Result<std::string> run_tool(ToolRunner& runner, const ProcessLauncher& launch,
                                   std::string_view program, std::span<const std::string> args,
                                   std::optional<int64_t> time_limit_ms) {
  std::string output;
  base::Status done = runner.run_step(printed_command_line(program, args), [&]() -> base::Status {
    SELK_ASSIGN_OR_RETURN(output,
                          run_capture(launch, program, args, time_limit_ms.value_or(runner.time_limit_ms())));
    return base::ok_status();
  });
  if (!done.ok()) return done.error();
  return output;
}

}  // namespace selk::guardian
