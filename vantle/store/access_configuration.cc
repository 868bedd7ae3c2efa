#include "vantle/store/access_configuration.h"

#include <optional>
#include <string>
#include <utility>

#include "base/codec.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "vantle/config/pass_sentence.h"
#include "vantle/config/password_record.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

enum class Caller { kLocalGate, kGuardianMirror };

// What a configuration asks, worked out (and hashed) before the store is locked.
struct AccessChange {
  std::optional<AccessSettings> access;
  enum class Secret { kKeep, kRemove, kSet };
  Secret password = Secret::kKeep;
  std::optional<PasswordRecord> password_record;
  Secret sentence = Secret::kKeep;
  std::optional<PasswordRecord> sentence_record;
  std::string sentence_text;
};

base::Result<AccessChange> prepare(const json::Value& config, Caller caller) {
  AccessChange change;
  if (const json::Value* settings = config.find("settings")) {
    auto read = json::from_value<AccessSettings>(*settings);
    if (read.ok()) {
      change.access = limit_access_settings(std::move(read).value());
    } else if (caller == Caller::kLocalGate) {
      return read.error().prefixed("access settings: ");
    }
  }
  if (const json::Value* password = config.find("password"); password != nullptr && password->is_string()) {
    if (password->as_string().empty()) {
      change.password = AccessChange::Secret::kRemove;
    } else {
      SELK_ASSIGN_OR_RETURN(PasswordRecord record, PasswordRecord::create(password->as_string()));
      change.password = AccessChange::Secret::kSet;
      change.password_record = std::move(record);
    }
  }
  if (const json::Value* sentence = config.find("sentence"); sentence != nullptr && sentence->is_string()) {
    std::string normalized = normalize_sentence(sentence->as_string());
    if (normalized.empty()) {
      change.sentence = AccessChange::Secret::kRemove;
    } else {
      if (caller == Caller::kLocalGate && count_sentence_words(normalized) < kMinSentenceWords) {
        return base::Error("pass-sentence must be at least " + std::to_string(kMinSentenceWords) + " words");
      }
      SELK_ASSIGN_OR_RETURN(PasswordRecord record, PasswordRecord::create(normalized));
      change.sentence = AccessChange::Secret::kSet;
      change.sentence_record = std::move(record);
      change.sentence_text = base::single_spaced(sentence->as_string());
    }
  }
  return change;
}

void apply(const AccessChange& change, VantleConfig& config) {
  if (change.access) config.access = *change.access;
  switch (change.password) {
    case AccessChange::Secret::kKeep:
      break;
    case AccessChange::Secret::kRemove:
      config.password.reset();
      break;
    case AccessChange::Secret::kSet:
      config.password = change.password_record;
      break;
  }
  switch (change.sentence) {
    case AccessChange::Secret::kKeep:
      break;
    case AccessChange::Secret::kRemove:
      config.sentence.reset();
      config.sentence_text.reset();
      config.access.sentence_enabled = false;
      break;
    case AccessChange::Secret::kSet:
      config.sentence = change.sentence_record;
      config.sentence_text = change.sentence_text;
      config.access.sentence_enabled = true;
      break;
  }
  // Never leave the gate without a way to open it.
  const AccessSettings& a = config.access;
  const bool other_way_in = (a.sentence_enabled && config.sentence.has_value()) || a.delayed_enabled ||
                            (a.scheduled_enabled && !a.schedules.empty());
  if (!other_way_in) config.access.password_enabled = true;
}

base::Result<VantleConfig> configure(VantleConfigStore& store, const json::Value& config, Caller caller) {
  SELK_ASSIGN_OR_RETURN(AccessChange change, prepare(config, caller));
  return store.update([&](VantleConfig& stored) -> base::Status {
    apply(change, stored);
    return base::ok_status();
  });
}

}  // namespace

base::Result<VantleConfig> configure_access(VantleConfigStore& store, const json::Value& config) {
  return configure(store, config, Caller::kLocalGate);
}

base::Result<VantleConfig> configure_access_from_gate(VantleConfigStore& store, const json::Value& config) {
  return configure(store, config, Caller::kGuardianMirror);
}

}  // namespace selk::vantle
