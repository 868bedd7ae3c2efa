// The front end's 75 commands: their names, argument keys and types, the matcher that finds a call's
// command, and the reading of a call's arguments with the framework's exact error texts.
//
// Everything here is pure and allocation-free except the reading of arguments; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/framework.h"
#include "base/json.h"
#include "base/result.h"

namespace selk::app {

enum class ArgType : std::uint8_t {
  kString,     // a JSON string; absent or null is an error
  kOptString,  // a JSON string; absent or null gives no value
  kBool,       // true or false
  kOptBool,
  kU8,         // a non-negative integer that fits in 8 bits
  kOptU64,     // a non-negative integer that fits in 64 bits; absent or null gives no value
  kRecord,     // a JSON object read by the record's own reader
  kOptRecord,  // the same; absent or null gives no value
};

// The records a command may take, each with its reader.
enum class RecordKind : std::uint8_t {
  kNone,
  kPact,
  kPlainPact,
  kSignalDto,
  kConfigPatch,
  kSeatConfig,
  kAccessSettings,
  kDeciderConfig,
  kByokConfig,
  kProtectionPolicy,
  kProvisioningOptions,
};

struct ArgSpec {
  std::string_view key;
  ArgType type = ArgType::kString;
  RecordKind record = RecordKind::kNone;
};

struct CommandSpec {
  std::string_view name;
  bool handle = false;  // the body also receives the application handle
  std::array<ArgSpec, 3> args{};
  std::uint8_t arg_count = 0;
};

inline constexpr std::size_t kCommandCount = 75;

// The table, in the order the front end's vocabulary lists them. A command's index is its id.
const std::array<CommandSpec, kCommandCount>& command_specs();

// The command named exactly `name` (case-sensitive; no prefix or alias), or none. Allocates nothing:
// it branches on the length (9 to 27 bytes) and compares the bytes in 8- and 16-byte words.
std::optional<std::size_t> match_command(std::string_view name);

// One read argument: no value, or the typed value (a record stays the JSON value its reader
// accepted; the body reads it again as its type).
using ArgValue = std::variant<std::monostate, std::string, bool, std::uint64_t, base::json::Value>;

// Reads the arguments of `command` from `payload` in table order; the first argument error ends the
// reading with "invalid args `{key}` for command `{command}`: {reason}".
[[nodiscard]] base::Result<std::vector<ArgValue>> read_args(const CommandSpec& command,
                                                            const CommandPayload& payload);

}  // namespace selk::app
