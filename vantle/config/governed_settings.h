// The governed settings: the part of the settings record that a household may govern (what is
// watched, how strictly it is judged, what is protected), and the settings hash over it.
//
// The hash is a contract between the app, the guardian and the household backend: two sides that
// hold equal governed settings produce the same 64 characters. It is SHA-256 of the canonical text,
// written as lower-case hexadecimal. The canonical text is the JSON value of the record written with
// no white space, every object's keys in ascending bytewise order at every depth, array elements in
// their stored order, strings escaping only `"`, `\` and the characters below U+0020 (\b \f \n \r \t,
// the others as \u00xx in lower case; `/` and non-ASCII characters as themselves), numbers as plain
// decimal integers, and true, false and null as words. For example the default cadence is
// {"screen_check":true,"screen_check_secs":5,"text_check_ms":1000}.
//
// No secrets: neither the decider's nor the language model's API key is part of the record.
// Every function here is a pure function of its arguments, never fails, and may be called from any
// thread.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

// The decider settings without their key.
struct GovernedDecider {
  DeciderProvider provider = DeciderProvider::kSorvane;
  std::string model;
  std::string endpoint;
  bool send_screenshot = true;

  friend bool operator==(const GovernedDecider&, const GovernedDecider&) = default;
};

// The language-model settings without their key and their other options.
struct GovernedLlm {
  std::string provider;
  std::string model;
  std::string endpoint;

  friend bool operator==(const GovernedLlm&, const GovernedLlm&) = default;
};

struct GovernedSettings {
  std::string intention;
  Firmness strictness = Firmness::kFirm;
  GovernedDecider decider;
  LlmMode llm_mode = LlmMode::kOff;
  std::optional<GovernedLlm> llm;
  Cadence cadence;
  LadderSettings ladder;
  bool allow_message = true;
  bool capture_keystrokes = false;
  SiteRules sites;
  ProtectionPolicy protection;
  DataCollection data_collection = DataCollection::kInterventions;

  // The governed part of `config`: the intention trimmed of Unicode white space; the decider with
  // its effective model (inference::decider_effective_model) and its endpoint trimmed; the language
  // model (when `config.llm` is present) with its provider and model as stored and its endpoint
  // trimmed; every other field copied.
  static GovernedSettings from_config(const VantleConfig& config);

  // Writes these settings into `config` and touches nothing else of it (set-up flag, accessibility
  // switches, battery saver, access and pass records, seat, household policy, version). A stored
  // key stays only while its provider is unchanged and `inference::stored_key_may_follow` allows
  // the endpoint change (same origin, never plain http off this PC); otherwise it is emptied. A
  // language model of the stored provider (byte for byte) keeps its options; another provider
  // starts from a fresh language-model record (empty key, every option at its default); none
  // removes the stored one.
  void apply_to(VantleConfig& config) const;

  // True when `proposed` is looser than `current` in at least one respect; each setting is judged
  // on its own, so a tightening elsewhere never offsets a loosening. `allow_message` is never
  // compared.
  static bool is_loosening(const GovernedSettings& current, const GovernedSettings& proposed);

  friend bool operator==(const GovernedSettings&, const GovernedSettings&) = default;
};

// The JSON value of the record (keys in bytewise order; `llm` null when none).
base::json::Value governed_settings_to_value(const GovernedSettings& settings);

// The governed settings of `config` as the app offers them to the guardian: their JSON value and,
// on a paired PC with a recorded household policy, `source` "cloud" and `policy_version` (the
// policy's version) beside them, for the guardian's household checks. The settings hash never
// covers those two keys.
base::json::Value governed_settings_value(const VantleConfig& config);

// Appends the canonical text of `value` (see the top of this file) to `out`. A negative integer is
// written with its sign and a double in the JSON writer's notation; the governed settings hold
// neither.
void canonical_json_text(const base::json::Value& value, std::string& out);

// The canonical text of the record's JSON value.
std::string governed_settings_canonical_json(const GovernedSettings& settings);

// SHA-256 of the canonical text, 64 lower-case hexadecimal digits.
std::string governed_settings_hash(const GovernedSettings& settings);

// ---- JSON forms ----------------------------------------------------------------------------------
// Written: every field in declaration order. Read: GovernedSettings needs every key but `llm`
// (absent or null: none); GovernedDecider needs `provider`, `model` and `send_screenshot`, and
// GovernedLlm `provider` and `model`; an absent `endpoint` is the empty text. Unknown keys are
// skipped; the array form is read by position.

constexpr auto json_record(json::Tag<GovernedDecider>) {
  return json::record<GovernedDecider>("GovernedDecider",
                                       json::required("provider", &GovernedDecider::provider),
                                       json::required("model", &GovernedDecider::model),
                                       json::defaulted("endpoint", &GovernedDecider::endpoint),
                                       json::required("send_screenshot", &GovernedDecider::send_screenshot));
}

constexpr auto json_record(json::Tag<GovernedLlm>) {
  return json::record<GovernedLlm>("GovernedLlm", json::required("provider", &GovernedLlm::provider),
                                   json::required("model", &GovernedLlm::model),
                                   json::defaulted("endpoint", &GovernedLlm::endpoint));
}

constexpr auto json_record(json::Tag<GovernedSettings>) {
  return json::record<GovernedSettings>(
      "GovernedSettings", json::required("intention", &GovernedSettings::intention),
      json::required("strictness", &GovernedSettings::strictness),
      json::required("decider", &GovernedSettings::decider),
      json::required("llm_mode", &GovernedSettings::llm_mode),
      json::optional_null("llm", &GovernedSettings::llm),
      json::required("cadence", &GovernedSettings::cadence),
      json::required("ladder", &GovernedSettings::ladder),
      json::required("allow_message", &GovernedSettings::allow_message),
      json::required("capture_keystrokes", &GovernedSettings::capture_keystrokes),
      json::required("sites", &GovernedSettings::sites),
      json::required("protection", &GovernedSettings::protection),
      json::required("data_collection", &GovernedSettings::data_collection));
}

}  // namespace selk::vantle
