// The JSON forms of the decider and language-model settings sections, for the record codec
// (base/codec.h). Include this wherever those sections are read or written.
//
// Reading: keys are matched exactly and unknown keys skipped; enumerations take their lower-case
// texts exactly (a capitalised or padded provider is refused with the unknown-value error naming the
// accepted texts). A `DeciderConfig` never fails for an absent key. A `ByokConfig` needs `provider`,
// then `model` ("missing field `provider`" first); its provider id is free text. Either is also read
// from an array of its values in field order. Writing: every field, always, in field order; the key
// is written as it is held (the settings file protects it at rest).
#pragma once

#include "base/codec.h"
#include "inference/byok_config.h"
#include "inference/decider_config.h"

namespace selk::inference {

namespace json = base::json;

constexpr auto json_record(json::Tag<DeciderConfig>) {
  return json::record<DeciderConfig>("DeciderConfig", json::defaulted("provider", &DeciderConfig::provider),
                                     json::defaulted("model", &DeciderConfig::model),
                                     json::defaulted("endpoint", &DeciderConfig::endpoint),
                                     json::defaulted("api_key", &DeciderConfig::api_key),
                                     json::defaulted("send_screenshot", &DeciderConfig::send_screenshot));
}

constexpr auto json_record(json::Tag<ByokConfig>) {
  return json::record<ByokConfig>(
      "ByokConfig", json::required("provider", &ByokConfig::provider),
      json::required("model", &ByokConfig::model), json::defaulted("api_key", &ByokConfig::api_key),
      json::defaulted("endpoint", &ByokConfig::endpoint), json::defaulted("output", &ByokConfig::output),
      json::defaulted("thinking", &ByokConfig::thinking), json::defaulted("memory", &ByokConfig::memory),
      json::defaulted("chat_max_turns", &ByokConfig::chat_max_turns),
      json::defaulted("chat_keep_turns", &ByokConfig::chat_keep_turns),
      json::defaulted("chat_image_turns", &ByokConfig::chat_image_turns),
      json::defaulted("image_width", &ByokConfig::image_width),
      json::defaulted("allow_message", &ByokConfig::allow_message));
}

}  // namespace selk::inference
