#include "app/command_table.h"

#include <cstring>

#include "engine/serialization.h"
#include "inference/byok_config.h"
#include "inference/decider_config.h"
#include "vantle/config/vantle_config.h"
#include "vantle/records/provisioning_options.h"
#include "vantle/store/config_patch.h"

namespace selk::app {
namespace {

namespace json = base::json;

using A = ArgType;
using R = RecordKind;

constexpr ArgSpec arg(std::string_view key, ArgType type, RecordKind record = R::kNone) {
  return {key, type, record};
}

constexpr CommandSpec cmd(std::string_view name, bool handle) { return {name, handle, {}, 0}; }
constexpr CommandSpec cmd(std::string_view name, bool handle, ArgSpec a) { return {name, handle, {a}, 1}; }
constexpr CommandSpec cmd(std::string_view name, bool handle, ArgSpec a, ArgSpec b) {
  return {name, handle, {a, b}, 2};
}

constexpr bool H = true;  // receives the application handle
constexpr bool N = false;

constexpr std::array<CommandSpec, kCommandCount> kCommands = {{
    // The engine session.
    cmd("engine_compile_pact", N, arg("plain", A::kRecord, R::kPlainPact)),
    cmd("engine_describe_pact", N, arg("pact", A::kRecord, R::kPact)),
    cmd("engine_render_pact", N, arg("pact", A::kRecord, R::kPact)),
    cmd("engine_create", N, arg("pact", A::kRecord, R::kPact)),
    cmd("engine_state", N),
    cmd("engine_process_signal", N, arg("signal", A::kRecord, R::kSignalDto)),
    cmd("engine_flush", N),
    cmd("engine_override_rung", N, arg("rung", A::kU8)),
    cmd("engine_export_ledger", N),
    cmd("engine_verify_ledger", N),
    // Test interventions, Lockdown and watchdog, uninstall.
    cmd("enforcement_test", H, arg("rung", A::kU8), arg("reason", A::kOptString)),
    cmd("enforcement_release", H),
    cmd("lockdown_status", N),
    cmd("lockdown_apply", N, arg("password", A::kString)),
    cmd("lockdown_off", N, arg("password", A::kString)),
    cmd("watchdog_status", N),
    cmd("watchdog_install", N),
    cmd("watchdog_uninstall", N),
    cmd("vantle_uninstall", N),
    // Monitoring and sensing, judge log, usage and sites, household.
    cmd("monitor_start", H),
    cmd("monitor_stop", H),
    cmd("monitor_status", N),
    cmd("monitor_pause", H, arg("minutes", A::kOptU64)),
    cmd("monitor_resume", H),
    cmd("monitor_preview_set", N, arg("enabled", A::kBool)),
    cmd("monitor_current_frame", N),
    cmd("sensing_permissions", N),
    cmd("sensing_request_permissions", N),
    cmd("judge_log", N, arg("since", A::kOptU64), arg("limit", A::kOptU64)),
    cmd("judge_log_clear", N),
    cmd("ai_stats_reset", N),
    cmd("sites_check", N, arg("url", A::kString)),
    cmd("sites_status", N),
    cmd("cloud_status", N),
    cmd("cloud_sync_now", H),
    // Settings, seat and password, access, decision-model tests, on-device model.
    cmd("vantle_config_get", N),
    cmd("vantle_config_set", H, arg("patch", A::kRecord, R::kConfigPatch)),
    cmd("vantle_seat_get", N),
    cmd("vantle_seat_set", H, arg("seat", A::kOptRecord, R::kSeatConfig)),
    cmd("vantle_password_set", N, arg("current", A::kOptString), arg("new", A::kString)),
    cmd("vantle_password_verify", N, arg("password", A::kString)),
    cmd("access_status", N),
    cmd("access_unlock", H, arg("method", A::kString), arg("secret", A::kOptString)),
    cmd("access_lock", H),
    cmd("access_request_delay", N),
    cmd("access_cancel_delay", N),
    cmd("access_settings_set", N, arg("settings", A::kRecord, R::kAccessSettings)),
    cmd("access_sentence_set", N, arg("sentence", A::kString)),
    cmd("decide_test", N, arg("config", A::kOptRecord, R::kDeciderConfig)),
    cmd("byok_test", N, arg("config", A::kRecord, R::kByokConfig)),
    cmd("judge_prompt_preview", N),
    cmd("install_local_model", H, arg("model", A::kOptString)),
    cmd("cancel_local_model_install", N),
    cmd("nuvel_available", N),
    // Platform and mobile.
    cmd("app_platform", N),
    cmd("android_status", H),
    cmd("android_capabilities", H),
    cmd("android_permissions", H),
    cmd("android_request_permission", H, arg("id", A::kString)),
    cmd("android_sensing_start", H),
    cmd("android_sensing_stop", H),
    cmd("android_enforce", H, arg("rung", A::kU8), arg("reason", A::kOptString)),
    cmd("android_release", H),
    cmd("android_tamper_peek", H),
    cmd("android_apply_protection", H, arg("policy", A::kRecord, R::kProtectionPolicy)),
    cmd("android_protection_status", H),
    cmd("android_provisioning", H, arg("options", A::kOptRecord, R::kProvisioningOptions)),
    cmd("android_provisioning_extras", H),
    cmd("android_give_control_back", H, arg("ticket", A::kOptString)),
    cmd("android_apps", H, arg("share", A::kOptBool)),
    cmd("ios_status", N),
    cmd("ios_permissions", N),
    cmd("ios_request_permission", N, arg("id", A::kString)),
    cmd("ios_capture_start", N),
    cmd("ios_capture_stop", N),
}};

constexpr std::size_t kMinName = 9;
constexpr std::size_t kMaxName = 27;

// The command ids grouped by name length: ids[start[n] .. start[n + 1]) have names of n bytes.
struct ByLength {
  std::array<std::uint8_t, kMaxName + 2> start{};
  std::array<std::uint8_t, kCommandCount> ids{};
};

constexpr ByLength make_by_length() {
  ByLength b;
  std::size_t at = 0;
  for (std::size_t n = 0; n <= kMaxName; ++n) {
    b.start[n] = static_cast<std::uint8_t>(at);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
      if (kCommands[i].name.size() == n) b.ids[at++] = static_cast<std::uint8_t>(i);
    }
  }
  b.start[kMaxName + 1] = static_cast<std::uint8_t>(at);
  return b;
}
constexpr ByLength kByLength = make_by_length();

static_assert(kByLength.start[kMaxName + 1] == kCommandCount, "every name is 9 to 27 bytes long");
static_assert(kByLength.start[kMinName] == 0, "no name is shorter than 9 bytes");

inline std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// a and b of n >= 8 bytes: 16 bytes at a time, then 8, then the last 8 (overlapping what came before).
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if ((word(a + i) ^ word(b + i)) | (word(a + i + 8) ^ word(b + i + 8))) return false;
  }
  if (i + 8 <= n) {
    if (word(a + i) != word(b + i)) return false;
    i += 8;
  }
  return i == n || word(a + n - 8) == word(b + n - 8);
}

base::Status read_record(RecordKind kind, const json::Value& v) {
  auto status = [](const auto& r) -> base::Status {
    if (!r.ok()) return r.error();
    return base::ok_status();
  };
  switch (kind) {
    case R::kPact:
      return status(engine::pact_from_value(v));
    case R::kPlainPact:
      return status(engine::plain_pact_from_value(v));
    case R::kSignalDto:
      return status(engine::signal_dto_from_value(v));
    case R::kConfigPatch:
      return status(vantle::config_patch_from_value(v));
    case R::kSeatConfig:
      return status(json::from_value<vantle::SeatConfig>(v));
    case R::kAccessSettings:
      return status(json::from_value<vantle::AccessSettings>(v));
    case R::kDeciderConfig:
      return status(json::from_value<inference::DeciderConfig>(v));
    case R::kByokConfig:
      return status(json::from_value<inference::ByokConfig>(v));
    case R::kProtectionPolicy:
      return status(json::from_value<vantle::ProtectionPolicy>(v));
    case R::kProvisioningOptions:
      return status(vantle::provisioning_options_from_value(&v));
    case R::kNone:
      break;
  }
  return base::ok_status();
}

base::Result<ArgValue> read_one(const ArgSpec& spec, const json::Value& v) {
  switch (spec.type) {
    case A::kString:
    case A::kOptString: {
      SELK_ASSIGN_OR_RETURN(std::string s, json::from_value<std::string>(v));
      return ArgValue(std::move(s));
    }
    case A::kBool:
    case A::kOptBool: {
      SELK_ASSIGN_OR_RETURN(bool b, json::from_value<bool>(v));
      return ArgValue(b);
    }
    case A::kU8: {
      SELK_ASSIGN_OR_RETURN(std::uint8_t n, json::from_value<std::uint8_t>(v));
      return ArgValue(std::uint64_t{n});
    }
    case A::kOptU64: {
      SELK_ASSIGN_OR_RETURN(std::uint64_t n, json::from_value<std::uint64_t>(v));
      return ArgValue(n);
    }
    case A::kRecord:
    case A::kOptRecord:
      SELK_TRY(read_record(spec.record, v));
      return ArgValue(v);
  }
  return base::Error("invalid type");
}

bool optional_type(ArgType t) {
  return t == A::kOptString || t == A::kOptBool || t == A::kOptU64 || t == A::kOptRecord;
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

const std::array<CommandSpec, kCommandCount>& command_specs() { return kCommands; }

std::optional<std::size_t> match_command(std::string_view name) {
  const std::size_t n = name.size();
  if (n < kMinName || n > kMaxName) return std::nullopt;
  for (std::size_t k = kByLength.start[n]; k < kByLength.start[n + 1]; ++k) {
    const std::size_t id = kByLength.ids[k];
    if (same_bytes(name.data(), kCommands[id].name.data(), n)) return id;
  }
  return std::nullopt;
}

base::Result<std::vector<ArgValue>> read_args(const CommandSpec& command, const CommandPayload& payload) {
  std::vector<ArgValue> out;
  out.reserve(command.arg_count);
  for (std::size_t i = 0; i < command.arg_count; ++i) {
    const ArgSpec& spec = command.args[i];
    if (payload.bytes) {
      return base::Error(invalid_args_text(spec.key, command.name,
                                           "command " + std::string(command.name) +
                                               " expected a value for key " + std::string(spec.key) +
                                               " but the IPC call used a bytes payload"));
    }
    const json::Value* v = payload.args.find(spec.key);
    if (v == nullptr || v->is_null()) {
      if (optional_type(spec.type)) {
        out.emplace_back(std::monostate{});
        continue;
      }
      return base::Error(invalid_args_text(
          spec.key, command.name,
          "command " + std::string(command.name) + " missing required key " + std::string(spec.key)));
    }
    auto value = read_one(spec, *v);
    if (!value.ok()) return base::Error(invalid_args_text(spec.key, command.name, value.error().message()));
    out.push_back(std::move(*value));
  }
  return out;
}

}  // namespace selk::app
