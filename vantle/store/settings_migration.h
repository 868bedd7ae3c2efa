// Reading the settings file's JSON value in either of its two layouts.
//
// The current layout is the JSON form of VantleConfig and always carries a positive whole-number
// `version`. The older layout has no version: it kept the timing and ladder settings as flat
// members, the language-model settings in an object `byok` with some of their options beside it at
// the top level, and a hosted decision service in an object `zeb`. Every member of the older layout
// that is missing, null or of the wrong kind falls back to its default; nothing stops a migration.
//
// Pure; any thread.
#pragma once

#include "base/json.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

// The decision address of the legacy hosted service, which a migrated `zeb` without host and
// endpoint is sent to. The host is a reserved name that never resolves: the service's own host is
// not known to this program, and a migrated key must not go to a guessed one.
inline constexpr char kLegacyDecisionUrl[] = "https://api.zeb.invalid/v1/plinthone";

struct ParsedVantleConfig {
  VantleConfig config;
  // The value was in the older layout and `config` is its migration (the store then keeps a copy
  // of the old file and rewrites it).
  bool migrated = false;
  // Only for the current layout: why the value did not read as the record (`config` then holds the
  // defaults and `migrated` is false).
  std::optional<base::Error> error;
};

// An object whose `version` is a whole number above 0 is read as the current layout; a value that
// then does not read gives the defaults with `error` set. Anything else (no version, a version of
// 0, negative, 1.0, a text, a boolean or null; or not an object at all) is migrated from the older
// layout. Never fails.
ParsedVantleConfig parse_vantle_config(const base::json::Value& value);

}  // namespace selk::vantle
