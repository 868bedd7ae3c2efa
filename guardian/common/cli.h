// The guardian's command line: splitting the process command line into words, parsing the words
// into one `CliArgs`, choosing the command by its first word and running it.
//
// Every start of selk-guardian goes through `guardian_main`. The command word is compared exactly
// (case-sensitively); anything else ends with "unknown command {word}; see docs/GUARDIAN.md".
// A command that ends with an error text prints "selk-guardian: {text}" on standard error and
// exits 1; results go to standard output.
//
// Everything here runs on the process's main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/common/version.h"

namespace selk::guardian {

// The Windows service's name.
inline constexpr std::string_view kServiceName = "SelkGuardian";

// The eight words that take the next word as their value.
inline constexpr std::string_view kValueOptions[] = {"--root",  "--text", "--dns-port", "--ticket",
                                                     "--facts", "--user", "--session",  "--pidfile"};

bool is_value_option(std::string_view word);

// One per process, built once, read-only afterwards.
struct CliArgs {
  std::string command;                         // the first word; "status" when there is none
  std::vector<std::string> positionals;        // in order
  std::vector<std::string> flags;              // in order, duplicates included
  std::map<std::string, std::string> options;  // value options by their word (with its dashes)

  // The value of a value option, or nothing. The view lives as long as this record.
  std::optional<std::string_view> value(std::string_view option) const;
  // Whether `flag` stands in the flag list (exact, case-sensitive).
  bool has_flag(std::string_view flag) const;
};

// Parses the argument words (the words after the command word) left to right:
//   - a value option followed by another word takes that word as its value, whatever it looks
//     like; as the last word it is dropped;
//   - "{option}={value}" with a value option before the first "=" stores the rest (maybe empty);
//   - any other word of at least two characters starting with "--" is a flag;
//   - everything else (the empty word and single-dash words included) is a positional.
// A later value of an option replaces an earlier one. Never fails.
CliArgs parse_cli_args(std::string command, const std::vector<std::string>& words);

// The value of "--root", or an empty path when absent; commands treat empty as no root.
std::string option_value(const std::map<std::string, std::string>& options);

// Splits a whole process command line by the Windows C runtime's rules. The first word is the
// program path, which ends at the first blank or tab outside quotes (quotes only toggle there).
// After it, blanks and tabs outside quotes separate words; a quote toggles quoting; "" inside
// quotes is one literal quote; 2n backslashes before a quote give n backslashes and the quote
// toggles; 2n+1 give n and a literal quote; other backslashes stand for themselves. Pure.
std::vector<std::string> split_command_line(std::string_view line);

// `text` as a quoted string literal: between double quotes, with \" \\ \t \r \n \0 and \u{..} for
// other control characters. Used to show a command word the way it was typed, unambiguously.
std::string quoted_literal(std::string_view text);

// A port for "--dns-port": decimal digits 0 to 65535 with an optional leading "+"; nothing else.
std::optional<uint16_t> parse_port(std::string_view text);

// Where a command writes; tests pass string streams.
struct CommandStreams {
  std::ostream& out;
  std::ostream& err;
};

class ConsoleSystem;

// Parses `words` (the command word is never parsed as an option) and runs `command`; the commands
// that look at the machine reach it through `system`. Returns the process exit code.
int32_t dispatch_command(const std::string& command, const std::vector<std::string>& words,
                         CommandStreams streams, ConsoleSystem& system);

// The program entry: the process's argument words (the program path dropped), the next word as
// the command ("status" when there is none), the rest to dispatch_command. An argument that is not
// valid Unicode text ends the process with "selk-guardian: argument {n} is not valid Unicode text"
// and exit code 1. Returns the exit code.
int32_t guardian_main(int argc, char** argv, ConsoleSystem& system);

// The process's argument words after the program path, as UTF-8: on Windows split from the
// process's command line (GetCommandLineW) with split_command_line, on POSIX the argv words as
// given. Nothing when a word is not valid Unicode text; `bad_index` then holds its 1-based number.
std::optional<std::vector<std::string>> process_argument_words(int argc, char** argv, size_t& bad_index);

}  // namespace selk::guardian
