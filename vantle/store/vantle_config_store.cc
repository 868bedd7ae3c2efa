#include "vantle/store/vantle_config_store.h"

#include "base/codec.h"
#include "base/crypto/base64.h"
#include "base/files.h"
#include "base/path.h"
#include "vantle/config/vantle_config.h"
#include "vantle/store/settings_migration.h"

namespace selk::vantle {
namespace {

using base::json::Value;

// The older layout's members that held secrets in plain text.
struct LegacySecret {
  const char* section;
  const char* key;
};
constexpr LegacySecret kLegacySecrets[] = {{"byok", "api_key"}, {"zeb", "api_key"}, {"seat", "device_token"}};

base::Status write_private(const std::string& path, std::string_view text) {
  base::WriteOptions options;
  options.private_file = true;
  return base::write_file_atomically(path, text, options);
}

base::Result<std::string> seal(const base::DataProtection& protection, const std::string& plain) {
  SELK_ASSIGN_OR_RETURN(std::string sealed, protection.protect(plain));
  return std::string(kProtectedPrefix) + base::to_base64(base::as_bytes(sealed));
}

base::Status seal_field(const base::DataProtection& protection, std::string& field, const char* what) {
  if (field.empty()) return base::ok_status();
  base::Result<std::string> sealed = seal(protection, field);
  if (!sealed.ok()) return sealed.error().prefixed(std::string("protecting the ") + what + ": ");
  field = std::move(sealed).value();
  return base::ok_status();
}

// The plain value of a field read from the file: a protected one unprotected, a plain one as it is.
base::Result<std::string> unseal(const base::DataProtection& protection, std::string_view stored) {
  if (!stored.starts_with(kProtectedPrefix)) return std::string(stored);
  stored.remove_prefix(kProtectedPrefix.size());
  base::Result<std::vector<uint8_t>> bytes = base::from_base64(stored);
  if (!bytes.ok()) return base::Error("the protected data is not in a known form");
  return protection.unprotect(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The text kept as `vantle.json.v0`: the old file byte for byte when it holds no plain secret;
// otherwise its value with each secret protected, or left out when it cannot be.
std::string legacy_backup_text(const base::DataProtection& protection, const std::string& original,
                               const Value& value) {
  Value copy = value;
  bool changed = false;
  if (copy.is_object()) {
    for (const LegacySecret& secret : kLegacySecrets) {
      base::json::Value* section = copy.as_object().find(secret.section);
      if (section == nullptr || !section->is_object()) continue;
      base::json::Value* field = section->as_object().find(secret.key);
      if (field == nullptr || !field->is_string() || field->as_string().empty() ||
          field->as_string().starts_with(kProtectedPrefix)) {
        continue;
      }
      changed = true;
      base::Result<std::string> sealed = seal(protection, field->as_string());
      if (sealed.ok()) {
        *field = std::move(sealed).value();
      } else {
        section->as_object().erase(secret.key);
      }
    }
  }
  return changed ? base::json::to_pretty_text(copy) : original;
}

// The first name of `vantle.json.unreadable`, `.unreadable-2`, ... that nothing holds.
std::string free_aside_path(const std::string& path) {
  std::string candidate = base::replace_extension(path, "json.unreadable");
  for (int n = 2; base::path_exists(candidate); ++n) {
    candidate = base::replace_extension(path, "json.unreadable-" + std::to_string(n));
  }
  return candidate;
}

}  // namespace

base::Status write_vantle_config(const std::string& path, const VantleConfig& config,
                                 const base::DataProtection& protection) {
  VantleConfig stored = config;
  SELK_TRY(seal_field(protection, stored.decider.api_key, "decision-model API key"));
  if (stored.llm.has_value()) SELK_TRY(seal_field(protection, stored.llm->api_key, "language-model API key"));
  if (stored.seat.has_value()) SELK_TRY(seal_field(protection, stored.seat->device_token, "device token"));
  return write_private(path, base::json::to_pretty_text(stored));
}

base::Status write_gate_file(const std::string& path, const GateFile& gate) {
  return write_private(path, base::json::to_pretty_text(gate));
}

VantleConfigStore::VantleConfigStore(std::string path, const base::DataProtection& protection)
    : path_(std::move(path)), protection_(protection) {}

VantleConfig VantleConfigStore::load() {
  {
    base::MutexLock cache_guard(cache_mutex_);
    if (cache_.has_value()) return *cache_;
  }
  base::MutexLock write_guard(write_mutex_);
  base::MutexLock cache_guard(cache_mutex_);
  if (!cache_.has_value()) first_load_locked();
  return *cache_;
}

base::Status VantleConfigStore::save(const VantleConfig& config) {
  VantleConfig copy = config;
  copy.version = 1;
  base::MutexLock write_guard(write_mutex_);
  ensure_loaded_locked();
  SELK_TRY(write_locked(copy));
  base::MutexLock cache_guard(cache_mutex_);
  cache_ = std::move(copy);
  return base::ok_status();
}

base::Result<VantleConfig> VantleConfigStore::update(
    const std::function<base::Status(VantleConfig&)>& change) {
  base::MutexLock write_guard(write_mutex_);
  ensure_loaded_locked();
  VantleConfig copy;
  {
    base::MutexLock cache_guard(cache_mutex_);
    copy = *cache_;
  }
  SELK_TRY(change(copy));
  copy.version = 1;
  SELK_TRY(write_locked(copy));
  base::MutexLock cache_guard(cache_mutex_);
  cache_ = copy;
  return copy;
}

std::optional<base::Error> VantleConfigStore::load_error() const {
  base::MutexLock cache_guard(cache_mutex_);
  return load_error_;
}

void VantleConfigStore::ensure_loaded_locked() {
  base::MutexLock cache_guard(cache_mutex_);
  if (!cache_.has_value()) first_load_locked();
}

void VantleConfigStore::note_problem(base::Error error) {
  if (!load_error_.has_value()) load_error_ = std::move(error);
  set_aside_before_write_ = true;
}

// Holds both mutexes. Nothing here throws, so a first load always ends with a cached record.
void VantleConfigStore::first_load_locked() {
  cache_ = VantleConfig{};
  // What a killed writer left behind may hold a secret's new sealed value; no one else reads it.
  (void)base::remove_stale_temp_files(base::parent_path(path_));
  base::Result<std::string> text = base::read_file(path_);
  if (!text.ok()) {
    if (!base::is_not_found(text.error())) note_problem(text.error());
    return;
  }
  base::Result<Value> value = base::json::parse(*text);
  if (!value.ok()) {
    note_problem(value.error().prefixed(path_ + ": "));
    return;
  }
  ParsedVantleConfig parsed = parse_vantle_config(*value);
  // Migrating a value that is no object keeps nothing of it: only the kept copy of the older
  // layout would hold it, and that one is written once. With a copy there already, it is set aside.
  if (parsed.migrated && !value->is_object() &&
      base::path_exists(base::replace_extension(path_, "json.v0"))) {
    note_problem(base::Error(path_ + ": the settings are not a JSON object"));
    return;
  }
  if (parsed.error.has_value()) {
    note_problem(parsed.error->prefixed(path_ + ": "));
    return;
  }

  VantleConfig& config = parsed.config;
  struct Secret {
    std::string* field;
    const char* what;
  };
  std::vector<Secret> secrets = {{&config.decider.api_key, "decision-model API key"}};
  if (config.llm.has_value()) secrets.push_back({&config.llm->api_key, "language-model API key"});
  if (config.seat.has_value()) secrets.push_back({&config.seat->device_token, "device token"});
  for (const Secret& secret : secrets) {
    base::Result<std::string> plain = unseal(protection_, *secret.field);
    if (plain.ok()) {
      *secret.field = std::move(plain).value();
    } else {
      secret.field->clear();
      note_problem(plain.error().prefixed(path_ + ": the " + secret.what + " cannot be unprotected: "));
    }
  }

  if (parsed.migrated) {
    std::string backup = base::replace_extension(path_, "json.v0");
    if (!base::path_exists(backup))
      (void)write_private(backup, legacy_backup_text(protection_, *text, *value));
    // A file whose secret did not unprotect is set aside by the next save instead.
    if (!set_aside_before_write_) (void)write_vantle_config(path_, config, protection_);
  }
  cache_ = std::move(config);
}

base::Status VantleConfigStore::write_locked(const VantleConfig& config) {
  if (set_aside_before_write_) {
    base::Status moved = base::rename_file(path_, free_aside_path(path_));
    if (!moved.ok() && !base::is_not_found(moved.error())) {
      return moved.error().prefixed("the unreadable settings file could not be set aside: ");
    }
    set_aside_before_write_ = false;
  }
  return write_vantle_config(path_, config, protection_);
}

}  // namespace selk::vantle
