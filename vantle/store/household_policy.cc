#include "vantle/store/household_policy.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/codec.h"
#include "base/unicode.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

const char* const kNuvelModels[] = {"nuvel-1.5-0.8b", "nuvel-1.5-2b", "nuvel-1.5-4b"};

base::Status normalize_into(const json::Value& in, json::Value& out, int depth) {
  if (in.is_object() || in.is_array()) {
    if (depth >= json::kMaxDepth) return base::Error("the household policy is nested too deeply");
  }
  switch (in.kind()) {
    case json::Kind::kObject: {
      std::vector<json::Member> members;
      members.reserve(in.as_object().size());
      for (const json::Member& m : in.as_object()) {
        json::Value v;
        SELK_TRY(normalize_into(m.value, v, depth + 1));
        members.push_back(json::Member{camel_to_snake(m.key), std::move(v)});
      }
      // Two keys that meet after conversion ("aB" and "a_b"): the later in byte order stays.
      out = json::Value(json::Object::from_members(std::move(members)));
      return base::ok_status();
    }
    case json::Kind::kArray: {
      json::Array items;
      items.reserve(in.as_array().size());
      for (const json::Value& e : in.as_array()) {
        json::Value v;
        SELK_TRY(normalize_into(e, v, depth + 1));
        items.push_back(std::move(v));
      }
      out = json::Value(std::move(items));
      return base::ok_status();
    }
    case json::Kind::kDouble: {
      double d = in.as_double();
      if (d >= 0 && d < 1e15 && std::floor(d) == d) {
        out = json::Value(static_cast<uint64_t>(d));
      } else {
        out = in;
      }
      return base::ok_status();
    }
    default:
      out = in;
      return base::ok_status();
  }
}

void merge_at(json::Value& base, const json::Value& over, int depth) {
  if (base.is_object() && over.is_object() && depth < json::kMaxDepth) {
    json::Object& b = base.as_object();
    for (const json::Member& m : over.as_object()) {
      if (json::Value* existing = b.find(m.key)) {
        merge_at(*existing, m.value, depth + 1);
      } else {
        b.set(m.key, m.value);
      }
    }
    return;
  }
  base = over;
}

// round(value), half away from zero, saturating; none for a non-number or a negative value.
std::optional<uint64_t> rounded_count(const json::Value* v) {
  if (v == nullptr || !v->is_number() || v->kind() == json::Kind::kInt) return std::nullopt;
  if (v->kind() == json::Kind::kUint) return v->as_uint();
  double d = v->as_double();
  if (d < 0) return std::nullopt;
  double r = std::round(d);
  if (r >= kTwoTo64) return kU64Max;
  return static_cast<uint64_t>(r);
}

// The document's version: fractions cut, negative and non-numbers 0, saturating.
uint64_t policy_version_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return 0;
  if (v->kind() == json::Kind::kUint) return v->as_uint();
  if (v->kind() == json::Kind::kInt) return 0;
  double d = v->as_double();
  if (!(d > 0)) return 0;
  if (d >= kTwoTo64) return kU64Max;
  return static_cast<uint64_t>(d);
}

const std::string* string_member(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v ? v->string_if() : nullptr;
}

const bool* bool_member(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v ? v->bool_if() : nullptr;
}

std::optional<Firmness> parse_strictness(std::string_view text) {
  std::string t;
  for (char c : base::trim_white_space(text))
    t.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (t == "gentle") return Firmness::kGentle;
  if (t == "firm") return Firmness::kFirm;
  if (t == "strict") return Firmness::kStrict;
  return std::nullopt;
}

struct DeciderOutcome {
  bool delivered = false;
  bool key_from_cloud = false;
};

DeciderOutcome apply_decider(VantleConfig& config, const json::Value& decider, bool key_from_cloud_before) {
  if (!decider.is_object()) return DeciderOutcome{false, key_from_cloud_before};
  const std::string* provider_text = string_member(decider, "provider");
  // Without a usable provider the household relays the product's own decision model.
  DeciderProvider provider = DeciderProvider::kSelk;
  if (provider_text)
    provider = inference::decider_provider_from_str(*provider_text).value_or(DeciderProvider::kSelk);
  const std::string kept_model =
      config.uses_nuvel_model() ? config.decider.model : std::string(kNuvelModels[0]);

  DeciderConfig next;
  next.provider = provider;
  const std::string* model = string_member(decider, "model");
  const std::string* endpoint = string_member(decider, "endpoint");
  next.model = model ? *model : std::string();
  next.endpoint = endpoint ? *endpoint : std::string();
  next.api_key.clear();
  const bool* send = bool_member(decider, "sendScreenshot");
  next.send_screenshot = send ? *send : true;
  if (provider == DeciderProvider::kLocal) {
    next.model = kept_model;
    next.endpoint.clear();
    next.send_screenshot = true;
    config.a11y_text = true;
    config.a11y_live = true;
    config.cadence.screen_check = true;
    config.cadence.screen_check_secs = 5;
    config.cadence.text_check_ms = 1000;
  }
  config.decider = std::move(next);
  return DeciderOutcome{true, false};
}

// Step of the site lists: copies the lists the household set into the person's site rules.
void copy_site_lists(VantleConfig& config, const json::Value& normalized_protection) {
  const json::Value* dns = normalized_protection.find("dns");
  if (dns == nullptr || !dns->is_object()) return;
  if (dns->find("block_domains")) {
    config.sites.enabled = true;
    config.sites.block_domains = config.protection.dns.block_domains;
  }
  if (dns->find("allow_domains")) config.sites.allow_domains = config.protection.dns.allow_domains;
  if (dns->find("block_categories")) config.sites.block_categories = config.protection.dns.block_categories;
}

// The household object, already normalised, merged over `current` and read back.
base::Result<ProtectionPolicy> protection_from_normalized(const ProtectionPolicy& current,
                                                          const json::Value& normalized,
                                                          uint64_t policy_version) {
  json::Value merged = json::to_value(current);
  deep_merge_json(merged, normalized);
  auto read = json::from_value<ProtectionPolicy>(merged);
  if (!read.ok()) return read.error().prefixed("household protection policy: ");
  ProtectionPolicy policy = std::move(read).value();
  policy.version = policy_version;
  if (policy.blind_grace_secs < 5) policy.blind_grace_secs = 5;
  if (policy.blind_grace_secs > 600) policy.blind_grace_secs = 600;
  return policy;
}

}  // namespace

std::string camel_to_snake(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

base::Result<json::Value> normalize_household_value(const json::Value& value) {
  json::Value out;
  SELK_TRY(normalize_into(value, out, 0));
  return out;
}

void deep_merge_json(json::Value& base, const json::Value& over) { merge_at(base, over, 0); }

base::Result<ProtectionPolicy> household_protection_policy(const ProtectionPolicy& current,
                                                           const json::Value& protection,
                                                           uint64_t policy_version) {
  auto normalized = normalize_household_value(protection);
  if (!normalized.ok()) return normalized.error().prefixed("household protection policy: ");
  return protection_from_normalized(current, *normalized, policy_version);
}

uint64_t household_policy_version(const json::Value& document) {
  return policy_version_of(document.find("policyVersion"));
}

HouseholdPolicyOutcome parse_household_policy(VantleConfig& config, const json::Value& document,
                                              int64_t now_ms) {
  HouseholdPolicyOutcome outcome;
  const json::Value* policy_ptr = document.find("policy");
  if (policy_ptr == nullptr || !policy_ptr->is_object()) return outcome;
  const json::Value& policy = *policy_ptr;

  const uint64_t version = household_policy_version(document);
  const bool key_from_cloud_before = config.cloud_policy && config.cloud_policy->decider_key_from_cloud;

  if (const std::string* s = string_member(policy, "intention"))
    config.intention = std::string(base::trim_white_space(*s));
  if (const std::string* s = string_member(policy, "strictness")) {
    if (auto f = parse_strictness(*s)) config.strictness = *f;
  }
  if (auto n = rounded_count(policy.find("intervalSecs"))) {
    config.cadence.screen_check_secs = *n == 0 ? 1 : (*n > 3600 ? 3600 : *n);
  }
  if (const bool* b = bool_member(policy, "screenCheckEnabled")) config.cadence.screen_check = *b;
  if (const bool* b = bool_member(policy, "captureKeystrokes")) config.capture_keystrokes = *b;
  if (auto n = rounded_count(policy.find("lockBaseSecs"))) {
    config.ladder.lock_base_secs = *n < 5 ? 5 : (*n > 600 ? 600 : *n);
  }
  if (auto n = rounded_count(policy.find("cooldownSecs"))) config.ladder.cooldown_secs = *n > 600 ? 600 : *n;
  if (const bool* b = bool_member(policy, "allowMessage")) config.allow_message = *b;
  if (const std::string* s = string_member(policy, "dataCollection")) {
    if (auto d = parse_data_collection(*s)) config.data_collection = *d;
  }
  const bool* pause = bool_member(policy, "allowLocalPause");
  const bool allow_local_pause = pause ? *pause : false;

  DeciderOutcome decider{false, key_from_cloud_before};
  if (const json::Value* d = policy.find("decider"))
    decider = apply_decider(config, *d, key_from_cloud_before);

  // A household policy never carries a language-model judge.
  config.llm_mode = LlmMode::kOff;
  config.llm.reset();

  const json::Value* protection = policy.find("protection");
  if (protection != nullptr && protection->is_object()) {
    auto normalized = normalize_household_value(*protection);
    auto next =
        normalized.ok()
            ? protection_from_normalized(config.protection, *normalized, version)
            : base::Result<ProtectionPolicy>(normalized.error().prefixed("household protection policy: "));
    if (next.ok()) {
      config.protection = std::move(next).value();
      const json::Value* apps = normalized->find("apps");
      if (apps == nullptr || apps->find("protected") == nullptr) config.protection.apps.protected_.clear();
      copy_site_lists(config, *normalized);
    } else {
      // Keep the local protection whole. The version is recorded all the same: the same document
      // would fail the same way at every sync, rewriting the settings each time; the caller reports
      // why, once, and a new version of the policy is applied when it comes.
      outcome.protection_error = next.error();
    }
  } else {
    config.protection.apps.protected_.clear();
  }

  std::optional<std::string> profile;
  if (const std::string* s = string_member(document, "profileName")) profile = *s;
  if (const json::Value* g = document.find("gardenName"); g != nullptr && g->is_string() && config.seat) {
    config.seat->garden_name = g->as_string();
  }

  CloudPolicyMeta meta;
  meta.version = version;
  meta.applied_at_ms = now_ms;
  meta.allow_local_pause = allow_local_pause;
  meta.profile_name = std::move(profile);
  meta.decider_key_from_cloud = decider.key_from_cloud;
  meta.decider_delivered = decider.delivered;
  meta.llm_key_from_cloud = false;
  meta.llm_delivered = false;
  config.cloud_policy = std::move(meta);
  outcome.applied = true;
  return outcome;
}

base::Result<SeatPolicyResult> apply_seat_policy(VantleConfigStore& store, const json::Value& document,
                                                 const base::Clock& clock) {
  const int64_t now_ms = base::clamp_epoch_ms(clock.now_ms());
  std::optional<base::Error> protection_error;
  SELK_ASSIGN_OR_RETURN(VantleConfig saved, store.update([&](VantleConfig& config) -> base::Status {
    protection_error = parse_household_policy(config, document, now_ms).protection_error;
    return base::ok_status();
  }));
  return SeatPolicyResult{std::move(saved), std::move(protection_error)};
}

base::Result<VantleConfig> set_seat(VantleConfigStore& store, const std::optional<SeatConfig>& seat) {
  return store.update([&](VantleConfig& config) -> base::Status {
    config.seat = seat;
    if (seat) config.cloud_policy = CloudPolicyMeta{};
    return base::ok_status();
  });
}

}  // namespace selk::vantle
