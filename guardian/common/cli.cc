#include "guardian/common/cli.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/utf8.h"
#include "guardian/common/console/console_commands.h"
#include "guardian/common/guardian_run.h"
#include "guardian/common/install_command.h"
#include "guardian/common/lockdown/lockdown_command.h"
#include "guardian/common/service_entry.h"
#include "guardian/common/stop_signals.h"

namespace selk::guardian {
namespace {

int32_t fail(CommandStreams& streams, std::string_view text) {
  streams.err << "selk-guardian: " << text << "\n";
  streams.err.flush();
  return 1;
}

}  // namespace

bool is_value_option(std::string_view word) {
  return std::find(std::begin(kValueOptions), std::end(kValueOptions), word) != std::end(kValueOptions);
}

std::optional<std::string_view> CliArgs::value(std::string_view option) const {
  auto it = options.find(std::string(option));
  if (it == options.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool CliArgs::has_flag(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

CliArgs parse_cli_args(std::string command, const std::vector<std::string>& words) {
  CliArgs args;
  args.command = std::move(command);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (is_value_option(word)) {
      if (i + 1 < words.size()) {
        args.options[word] = words[i + 1];
        ++i;
      }
      continue;
    }
    if (size_t eq = word.find('='); eq != std::string::npos && is_value_option(word.substr(0, eq))) {
      args.options[word.substr(0, eq)] = word.substr(eq + 1);
      continue;
    }
    if (word.size() >= 2 && word[0] == '-' && word[1] == '-') {
      args.flags.push_back(word);
    } else {
      args.positionals.push_back(word);
    }
  }
  return args;
}

std::string option_value(const std::map<std::string, std::string>& options) {
  auto it = options.find("--root");
  return it == options.end() ? std::string() : it->second;
}

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  // The program path: quotes only toggle, backslashes are plain.
  {
    std::string program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if ((c == ' ' || c == '\t') && !quoted) {
        break;
      } else {
        program.push_back(c);
      }
    }
    words.push_back(std::move(program));
  }
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if ((c == ' ' || c == '\t') && !quoted) break;
      if (c == '\\') {
        size_t run = 0;
        while (i < line.size() && line[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          word.append(run / 2, '\\');
          if (run % 2 == 1) {
            word.push_back('"');
            ++i;
          }
          // An even run leaves the quote to toggle on the next turn.
        } else {
          word.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word.push_back('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word.push_back(c);
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::optional<uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

int32_t dispatch_command(const std::string& command, const std::vector<std::string>& words,
                         CommandStreams streams, ConsoleSystem& system) {
  CliArgs args = parse_cli_args(command, words);
  if (command == "version" || command == "--version") {
    streams.out << "selk-guardian " << kGuardianVersion << "\n";
    streams.out.flush();
    return 0;
  }
  if (command == "run") {
    base::Status status = run_dev_command(args);
    if (!status.ok()) return fail(streams, status.error().message());
    return 0;
  }
  if (command == "lockdown") {
    base::Status status = lockdown_command(args, streams.out);
    streams.out.flush();
    if (!status.ok()) return fail(streams, status.error().message());
    return 0;
  }
  if (command == "service") {
    ServiceRunSetup setup;
    base::Status served =
        run_service_dispatcher([&setup] { return run_service_guardian(setup, stop_requested()); });
    if (!served.ok()) {
      return fail(streams, "not started by the service manager (" + served.error().message() +
                               "); to try the guardian from a console use `run --dev --root DIR`");
    }
    return 0;
  }
  if (command == "install") {
    std::optional<vantle::GateTicket> ticket;
    if (args.value("--ticket")) {
      base::Result<vantle::GateTicket> read = uninstall_with_ticket(args);
      if (!read.ok()) return fail(streams, read.error().message());
      ticket = std::move(*read);
    }
    return install_command(args, ticket, *new_install_system(), PathsEnvironment::current(), streams);
  }
  if (command == "status") return status_command(args, system, streams);
  if (command == "selftest") return selftest_command(args, system, streams);
  if (command == "prepare-upgrade") return prepare_upgrade_command(args, system, streams);
  if (command == "uninstall") return uninstall_command(args, system, streams);
  if (command == "shield") return shield_command(args, system, streams);
  return fail(streams, "unknown command " + quoted_literal(command) + "; see docs/GUARDIAN.md");
}

int32_t guardian_main(int argc, char** argv, ConsoleSystem& system) {
  size_t bad_index = 0;
  std::optional<std::vector<std::string>> words = process_argument_words(argc, argv, bad_index);
  if (!words) {
    std::cerr << "selk-guardian: argument " << bad_index << " is not valid Unicode text\n";
    return 1;
  }
  std::string command = "status";
  if (!words->empty()) {
    command = words->front();
    words->erase(words->begin());
  }
  return dispatch_command(command, *words, CommandStreams{std::cout, std::cerr}, system);
}

}  // namespace selk::guardian
