#include "vantle/store/settings_migration.h"

#include <algorithm>

#include "base/codec.h"
#include "base/unicode.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

using base::json::Object;
using base::json::Value;

// The member `key` unless it is absent or null.
const Value* member(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

const bool* boolean(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  return v != nullptr ? v->bool_if() : nullptr;
}

const std::string* text(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  return v != nullptr ? v->string_if() : nullptr;
}

// A number written without sign, fraction or exponent.
std::optional<uint64_t> whole_number(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  if (v == nullptr || v->kind() != base::json::Kind::kUint) return std::nullopt;
  return v->as_uint();
}

std::optional<int64_t> signed_whole_number(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  if (v == nullptr) return std::nullopt;
  if (v->kind() == base::json::Kind::kInt) return v->as_int();
  if (v->kind() == base::json::Kind::kUint && v->as_uint() <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(v->as_uint());
  }
  return std::nullopt;
}

template <typename T>
std::optional<T> record(const Object& o, std::string_view key) {
  const Value* v = member(o, key);
  if (v == nullptr) return std::nullopt;
  base::Result<T> r = base::json::from_value<T>(*v);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Firmness legacy_strictness(const Object& o) {
  const std::string* s = text(o, "strictness");
  if (s == nullptr) return Firmness::kFirm;
  std::string word = ascii_lower(base::trim_white_space(*s));
  if (word == "gentle") return Firmness::kGentle;
  if (word == "strict") return Firmness::kStrict;
  return Firmness::kFirm;
}

std::optional<ByokConfig> legacy_llm(const Object& o) {
  const Value* byok = member(o, "byok");
  if (byok == nullptr) return std::nullopt;
  Value copy = *byok;
  if (copy.is_object()) {
    const std::pair<const char*, const char*> moved[] = {
        {"judge_output", "output"},
        {"judge_memory", "memory"},
        {"chat_max_turns", "chat_max_turns"},
        {"chat_keep_turns", "chat_keep_turns"},
        {"chat_image_turns", "chat_image_turns"},
        {"image_width", "image_width"},
        {"allow_message", "allow_message"},
    };
    for (const auto& [from, to] : moved) {
      if (const Value* v = member(o, from)) copy.as_object().set(to, *v);
    }
  }
  base::Result<ByokConfig> r = base::json::from_value<ByokConfig>(copy);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

DeciderConfig legacy_decider(const Value& zeb) {
  static const Object kNoMembers;
  const Object& z = zeb.is_object() ? zeb.as_object() : kNoMembers;
  const std::string* host = text(z, "host");
  const std::string* endpoint = text(z, "endpoint");
  DeciderConfig d;
  if (host != nullptr && (*host == "custom" || *host == "openrouter")) {
    d.provider = *host == "custom" ? DeciderProvider::kCustom : DeciderProvider::kOpenrouter;
    d.endpoint = endpoint != nullptr ? *endpoint : "";
  } else {
    d.provider = DeciderProvider::kCustom;
    d.endpoint = endpoint != nullptr && !endpoint->empty() ? *endpoint : kLegacyDecisionUrl;
  }
  const std::string* model = text(z, "model");
  const std::string* key = text(z, "api_key");
  d.model = model != nullptr ? *model : "";
  d.api_key = key != nullptr ? *key : "";
  d.send_screenshot = false;
  return d;
}

VantleConfig migrate(const Value& value) {
  static const Object kNoMembers;
  const Object& o = value.is_object() ? value.as_object() : kNoMembers;
  VantleConfig c;  // version 1, empty intention, no llm, llm_mode off, no pass records or seat

  if (const bool* b = boolean(o, "setup_complete")) c.setup_complete = *b;
  if (const std::string* s = text(o, "intention")) c.intention = *s;
  c.strictness = legacy_strictness(o);
  if (const bool* b = boolean(o, "allow_message")) c.allow_message = *b;
  if (const bool* b = boolean(o, "capture_keystrokes")) c.capture_keystrokes = *b;
  if (const bool* b = boolean(o, "a11y_text")) c.a11y_text = *b;
  if (const bool* b = boolean(o, "a11y_live")) c.a11y_live = *b;
  if (const std::string* s = text(o, "data_collection")) {
    c.data_collection = parse_data_collection(*s).value_or(DataCollection::kInterventions);
  }
  if (std::optional<uint64_t> n = whole_number(o, "interval_secs")) {
    c.cadence.screen_check_secs = std::clamp<uint64_t>(*n, 1, 3600);
  }
  if (const bool* b = boolean(o, "screen_check_enabled")) c.cadence.screen_check = *b;
  if (std::optional<uint64_t> n = whole_number(o, "lock_base_secs")) c.ladder.lock_base_secs = *n;
  if (std::optional<uint64_t> n = whole_number(o, "cooldown_secs")) c.ladder.cooldown_secs = *n;

  if (auto sites = record<SiteRules>(o, "sites")) c.sites = std::move(*sites);
  if (auto access = record<AccessSettings>(o, "access")) c.access = std::move(*access);
  c.password = record<PasswordRecord>(o, "password");
  c.sentence = record<PasswordRecord>(o, "sentence");
  if (const std::string* s = text(o, "sentence_text")) c.sentence_text = *s;
  c.seat = record<SeatConfig>(o, "seat");

  const std::string* judge_source = text(o, "judge_source");
  std::string source = judge_source != nullptr ? *judge_source : "classifier";

  c.llm = legacy_llm(o);

  bool solo = false;
  if (const Value* zeb = member(o, "zeb")) {
    c.decider = legacy_decider(*zeb);
    if (zeb->is_object()) {
      if (std::optional<uint64_t> ms = whole_number(zeb->as_object(), "interval_ms")) {
        c.cadence.text_check_ms = std::clamp<uint64_t>(*ms, 250, 60'000);
      }
      const std::string* mode = text(zeb->as_object(), "mode");
      solo = mode != nullptr && *mode == "solo";
    }
  }

  bool unsure = source == "byok" || (source == "zeb" && !solo && c.llm.has_value());
  c.llm_mode = unsure ? LlmMode::kUnsure : LlmMode::kOff;

  if (const Value* policy = member(o, "cloud_policy")) {
    const Object& p = policy->is_object() ? policy->as_object() : kNoMembers;
    CloudPolicyMeta meta;
    meta.version = 0;
    meta.applied_at_ms = signed_whole_number(p, "applied_at_ms");
    const bool* pause = boolean(p, "allow_local_pause");
    meta.allow_local_pause = pause != nullptr && *pause;
    const bool* zeb_cloud = boolean(o, "zeb_key_from_cloud");
    const bool* byok_cloud = boolean(o, "byok_key_from_cloud");
    meta.decider_key_from_cloud = zeb_cloud != nullptr && *zeb_cloud;
    meta.llm_key_from_cloud = byok_cloud != nullptr && *byok_cloud;
    meta.decider_delivered = member(p, "fast_judge") != nullptr;
    meta.llm_delivered = member(p, "judge") != nullptr;
    c.cloud_policy = meta;
  }
  return c;
}

bool is_current_layout(const Value& value) {
  const Value* version = value.find("version");
  return version != nullptr && version->kind() == base::json::Kind::kUint && version->as_uint() > 0;
}

}  // namespace

ParsedVantleConfig parse_vantle_config(const Value& value) {
  ParsedVantleConfig parsed;
  if (!is_current_layout(value)) {
    parsed.config = migrate(value);
    parsed.migrated = true;
    return parsed;
  }
  base::Result<VantleConfig> read = base::json::from_value<VantleConfig>(value);
  if (read.ok()) {
    parsed.config = std::move(read).value();
  } else {
    parsed.error = read.error();
  }
  return parsed;
}

}  // namespace selk::vantle
