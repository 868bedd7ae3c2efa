// `AppStatus`: the app's state that every heartbeat carries to the guardian.
//
// JSON, keys in the order below: `app_version`, `pid` (unsigned 32-bit), `watching`, `sighted` and
// `judge_ready` are required; `paused_until_ms`, `showing` (an Intervention) and `last_judged_ms`
// are left out when absent and `settings_hash` when empty, never written as null; a reader takes a
// missing or null one of these four as absent (an empty hash). The array form holds the values in
// this order and may stop after `judge_ready`.
//
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/codec.h"
#include "vantle/records/intervention.h"

namespace selk::vantle {

struct AppStatus {
  std::string app_version;
  uint32_t pid = 0;
  bool watching = false;                   // monitoring runs and is not paused
  std::optional<int64_t> paused_until_ms;  // end of the present pause
  bool sighted = false;
  bool judge_ready = false;
  std::optional<Intervention> showing;    // the intervention now on screen
  std::optional<int64_t> last_judged_ms;  // time of the last judgement
  std::string settings_hash;              // lower-case hex SHA-256 of the governed settings

  friend bool operator==(const AppStatus&, const AppStatus&) = default;
};

constexpr auto json_record(base::json::Tag<AppStatus>) {
  namespace json = base::json;
  return json::record<AppStatus>(
      "AppStatus", json::required("app_version", &AppStatus::app_version),
      json::required("pid", &AppStatus::pid), json::required("watching", &AppStatus::watching),
      json::optional_omitted("paused_until_ms", &AppStatus::paused_until_ms),
      json::required("sighted", &AppStatus::sighted), json::required("judge_ready", &AppStatus::judge_ready),
      json::optional_omitted("showing", &AppStatus::showing),
      json::optional_omitted("last_judged_ms", &AppStatus::last_judged_ms),
      json::omit_empty("settings_hash", &AppStatus::settings_hash));
}

}  // namespace selk::vantle
