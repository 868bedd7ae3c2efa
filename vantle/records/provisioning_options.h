// The front end's data for an Android device-owner provisioning request. It passes through the app
// and is never stored.
//
// Reading (from the command's parsed argument): an object whose six keys are matched exactly, other
// keys skipped; each text key takes a string or null, `admin_extras` an object (taken unchanged) or
// null; any other value fails with the reading error ("invalid type: integer `5`, expected a
// string", "... expected a map"). Null and absent keys are absent; an empty object is all-absent.
// The array form takes the values by position, missing ones at the end absent, more than six
// refused. Any thread.
#pragma once

#include <optional>
#include <string>

#include "base/codec.h"
#include "base/json.h"
#include "base/result.h"

namespace selk::vantle {

struct ProvisioningOptions {
  std::optional<std::string> apk_url;
  std::optional<std::string> checksum;
  std::optional<std::string> wifi_ssid;
  std::optional<std::string> wifi_password;
  std::optional<std::string> wifi_security;
  std::optional<base::json::Value> admin_extras;  // an object when present

  friend bool operator==(const ProvisioningOptions&, const ProvisioningOptions&) = default;
};

// The options from the command's `options` argument; nullptr (the argument absent) or null gives
// the all-absent record.
[[nodiscard]] base::Result<ProvisioningOptions> provisioning_options_from_value(
    const base::json::Value* options);

// The JSON value, null for each absent key.
base::json::Value provisioning_options_to_value(const ProvisioningOptions& options);

constexpr auto json_record(base::json::Tag<ProvisioningOptions>) {
  using namespace base::json;
  return record<ProvisioningOptions>("ProvisioningOptions",
                                     optional_null("apk_url", &ProvisioningOptions::apk_url),
                                     optional_null("checksum", &ProvisioningOptions::checksum),
                                     optional_null("wifi_ssid", &ProvisioningOptions::wifi_ssid),
                                     optional_null("wifi_password", &ProvisioningOptions::wifi_password),
                                     optional_null("wifi_security", &ProvisioningOptions::wifi_security),
                                     optional_null("admin_extras", &ProvisioningOptions::admin_extras));
}

}  // namespace selk::vantle
