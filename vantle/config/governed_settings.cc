#include "vantle/config/governed_settings.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "base/crypto/sha256.h"
#include "base/unicode.h"
#include "inference/stored_key.h"

namespace selk::vantle {
namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

uint64_t clamp(uint64_t value, uint64_t low, uint64_t high) { return std::min(std::max(value, low), high); }

uint64_t text_interval(const Cadence& c) { return clamp(c.text_check_ms, 250, 60'000); }

uint64_t screen_interval_ms(const Cadence& c) {
  if (c.screen_check_secs == 0) return 1'000;
  return std::min<uint64_t>(c.screen_check_secs, 3'600) * 1'000;
}

// Site-list entries as the loosening check compares them: trimmed, ASCII letters lower-cased.
std::set<std::string> normalised(const std::vector<std::string>& list) {
  std::set<std::string> out;
  for (const std::string& entry : list) {
    std::string e = trimmed(entry);
    for (char& c : e) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out.insert(std::move(e));
  }
  return out;
}

// Some entry of `from` is missing from `to`.
bool loses_an_entry(const std::vector<std::string>& from, const std::vector<std::string>& to) {
  std::set<std::string> a = normalised(from);
  std::set<std::string> b = normalised(to);
  return std::any_of(a.begin(), a.end(), [&](const std::string& e) { return !b.contains(e); });
}

bool turned_off(bool current, bool proposed) { return current && !proposed; }

bool sites_loosen(const SiteRules& current, const SiteRules& proposed) {
  if (turned_off(current.enabled, proposed.enabled)) return true;
  if (loses_an_entry(current.block_categories, proposed.block_categories)) return true;
  if (loses_an_entry(current.block_domains, proposed.block_domains)) return true;
  if (loses_an_entry(proposed.allow_domains, current.allow_domains)) return true;
  if (current.db_path != proposed.db_path) return true;
  if (current.db_public_key.has_value() && current.db_public_key != proposed.db_public_key) return true;
  return false;
}

bool cadence_loosens(const Cadence& current, const Cadence& proposed) {
  if (text_interval(proposed) > text_interval(current)) return true;
  if (turned_off(current.screen_check, proposed.screen_check)) return true;
  return proposed.screen_check && screen_interval_ms(proposed) > screen_interval_ms(current);
}

bool ladder_loosens(const LadderSettings& current, const LadderSettings& proposed) {
  if (clamp(proposed.lock_base_secs, 5, 600) < clamp(current.lock_base_secs, 5, 600)) return true;
  return std::min<uint64_t>(proposed.cooldown_secs, 600) > std::min<uint64_t>(current.cooldown_secs, 600);
}

bool decider_loosens(const GovernedDecider& current, const GovernedDecider& proposed) {
  return current.provider != proposed.provider || current.model != proposed.model ||
         current.endpoint != proposed.endpoint ||
         turned_off(current.send_screenshot, proposed.send_screenshot);
}

bool llm_loosens(const GovernedSettings& current, const GovernedSettings& proposed) {
  if (current.llm_mode != LlmMode::kUnsure || !current.llm.has_value()) return false;
  return !proposed.llm.has_value() || *proposed.llm != *current.llm;
}

}  // namespace

GovernedSettings GovernedSettings::from_config(const VantleConfig& config) {
  GovernedSettings g;
  g.intention = trimmed(config.intention);
  g.strictness = config.strictness;
  g.decider.provider = config.decider.provider;
  g.decider.model = inference::decider_effective_model(config.decider);
  g.decider.endpoint = trimmed(config.decider.endpoint);
  g.decider.send_screenshot = config.decider.send_screenshot;
  g.llm_mode = config.llm_mode;
  if (config.llm.has_value()) {
    g.llm = GovernedLlm{config.llm->provider, config.llm->model, trimmed(config.llm->endpoint)};
  }
  g.cadence = config.cadence;
  g.ladder = config.ladder;
  g.allow_message = config.allow_message;
  g.capture_keystrokes = config.capture_keystrokes;
  g.sites = config.sites;
  g.protection = config.protection;
  g.data_collection = config.data_collection;
  return g;
}

void GovernedSettings::apply_to(VantleConfig& config) const {
  config.intention = intention;
  config.strictness = strictness;
  config.llm_mode = llm_mode;
  config.cadence = cadence;
  config.ladder = ladder;
  config.allow_message = allow_message;
  config.capture_keystrokes = capture_keystrokes;
  config.sites = sites;
  config.protection = protection;
  config.data_collection = data_collection;

  if (config.decider.provider != decider.provider ||
      !inference::stored_key_may_follow(config.decider.endpoint, decider.endpoint)) {
    config.decider.api_key.clear();
  }
  config.decider.provider = decider.provider;
  config.decider.model = decider.model;
  config.decider.endpoint = decider.endpoint;
  config.decider.send_screenshot = decider.send_screenshot;

  if (!llm.has_value()) {
    config.llm.reset();
    return;
  }
  ByokConfig base;
  if (config.llm.has_value() && config.llm->provider == llm->provider) {
    base = *config.llm;
    if (!inference::stored_key_may_follow(config.llm->endpoint, llm->endpoint)) base.api_key.clear();
  }
  base.provider = llm->provider;
  base.model = llm->model;
  base.endpoint = llm->endpoint;
  config.llm = std::move(base);
}

bool GovernedSettings::is_loosening(const GovernedSettings& current, const GovernedSettings& proposed) {
  if (!current.intention.empty() && proposed.intention != current.intention) return true;
  if (proposed.strictness < current.strictness) return true;
  if (decider_loosens(current.decider, proposed.decider)) return true;
  if (current.llm_mode == LlmMode::kUnsure && proposed.llm_mode == LlmMode::kOff) return true;
  if (llm_loosens(current, proposed)) return true;
  if (cadence_loosens(current.cadence, proposed.cadence)) return true;
  if (ladder_loosens(current.ladder, proposed.ladder)) return true;
  if (turned_off(current.capture_keystrokes, proposed.capture_keystrokes)) return true;
  if (sites_loosen(current.sites, proposed.sites)) return true;
  if (ProtectionPolicy::is_loosening(current.protection, proposed.protection)) return true;
  return proposed.data_collection < current.data_collection;
}

base::json::Value governed_settings_to_value(const GovernedSettings& settings) {
  return base::json::to_value(settings);
}

// The compact writer already writes the canonical text: keys in bytewise order, the same escapes.
void canonical_json_text(const base::json::Value& value, std::string& out) {
  out += base::json::to_compact_text(value);
}

std::string governed_settings_canonical_json(const GovernedSettings& settings) {
  std::string out;
  canonical_json_text(governed_settings_to_value(settings), out);
  return out;
}

base::json::Value governed_settings_value(const VantleConfig& config) {
  base::json::Value value = governed_settings_to_value(GovernedSettings::from_config(config));
  if (config.is_paired() && config.cloud_policy) {
    value.as_object().set("source", base::json::Value("cloud"));
    value.as_object().set("policy_version", base::json::Value(config.cloud_policy->version));
  }
  return value;
}

std::string governed_settings_hash(const GovernedSettings& settings) {
  return base::hex_lower(base::sha256(governed_settings_canonical_json(settings)));
}

}  // namespace selk::vantle
