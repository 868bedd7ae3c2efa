// Feeds arbitrary JSON to the readers of outside settings changes: the household policy document
// (applied to a new settings record), the front end's settings patch and provisioning options. None
// may crash; a household document must leave the grace time in its range and an applied patch must
// keep its key rules.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/http/url.h"
#include "base/json.h"
#include "vantle/records/provisioning_options.h"
#include "vantle/store/config_patch.h"
#include "vantle/store/household_policy.h"

using namespace selk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = base::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value.ok()) return 0;

  vantle::VantleConfig config;
  const vantle::ProtectionPolicy before = config.protection;
  vantle::HouseholdPolicyOutcome outcome = vantle::parse_household_policy(config, *value, 1);
  if (outcome.applied && !outcome.protection_error) {
    if (config.protection.blind_grace_secs < 5 || config.protection.blind_grace_secs > 600) std::abort();
  }
  if (outcome.protection_error && config.protection != before) std::abort();
  if (!outcome.applied && !(config == vantle::VantleConfig{})) std::abort();

  auto patch = vantle::config_patch_from_value(*value);
  if (patch.ok()) {
    vantle::VantleConfig target;
    target.decider.api_key = "stored";
    std::move(*patch).apply_to(target);
    if (!target.decider.api_key.empty() && base::http::is_plain_http_off_this_pc(target.decider.endpoint))
      std::abort();
  }

  (void)vantle::provisioning_options_from_value(&*value);
  return 0;
}
