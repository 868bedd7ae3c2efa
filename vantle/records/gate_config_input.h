// `GateConfigInput`: the `config` of a gate_configure request: new access settings and secrets for
// the guardian's gate. Secret: `password` and `sentence` travel in the clear (the guardian hashes
// and forgets them); never log or show this record.
//
// JSON: every key optional; a missing or null key is absent, unknown keys are skipped. The app
// writes only the keys it means (an absent one is left out), so a settings change is `settings`
// alone, a new password `password` alone, a new pass-sentence `sentence` alone, and handing the
// locally kept records over `settings` with the records it has.
//
// Plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "base/codec.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

struct GateConfigInput {
  std::optional<AccessSettings> settings;         // missing keys inside take their defaults
  std::optional<std::string> password;            // secret; empty removes the password
  std::optional<PasswordRecord> password_record;  // used only without `password`
  std::optional<std::string> sentence;            // secret as written; no words removes it
  std::optional<PasswordRecord> sentence_record;  // used only without `sentence`
  std::optional<std::string> sentence_text;       // the written form of `sentence_record`

  friend bool operator==(const GateConfigInput&, const GateConfigInput&) = default;
};

constexpr auto json_record(base::json::Tag<GateConfigInput>) {
  namespace json = base::json;
  return json::record<GateConfigInput>(
      "GateConfigInput", json::optional_omitted("settings", &GateConfigInput::settings),
      json::optional_omitted("password", &GateConfigInput::password),
      json::optional_omitted("password_record", &GateConfigInput::password_record),
      json::optional_omitted("sentence", &GateConfigInput::sentence),
      json::optional_omitted("sentence_record", &GateConfigInput::sentence_record),
      json::optional_omitted("sentence_text", &GateConfigInput::sentence_text));
}

}  // namespace selk::vantle
