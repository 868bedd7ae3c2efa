#include "guardian/common/pipe/settings_requests.h"

#include <set>
#include <string>

#include "base/codec.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/common/state/state_store.h"
#include "vantle/config/governed_settings.h"
#include "vantle/store/household_policy.h"

namespace selk::guardian {
namespace {

namespace json = base::json;
using vantle::GovernedSettings;

std::optional<GovernedSettings> as_governed(const json::Value& value) {
  base::Result<GovernedSettings> read = json::from_value<GovernedSettings>(value);
  if (!read.ok()) return std::nullopt;
  return *std::move(read);
}

bool is_household_proposal(const json::Value& settings) {
  const json::Value* source = settings.find("source");
  return source && source->is_string() && source->as_string() == "cloud";
}

// The proposal's "policy_version" when it is a non-negative integer, else 0.
uint64_t proposed_policy_version(const json::Value& settings) {
  const json::Value* version = settings.find("policy_version");
  if (version && version->kind() == json::Kind::kUint) return version->as_uint();
  return 0;
}

// What the fetched household document makes of the approved copy, as the app would apply it.
GovernedSettings household_settings(const GuardianState& state, const json::Value& document, int64_t now_ms) {
  vantle::VantleConfig config;
  if (std::optional<GovernedSettings> approved = as_governed(state.approved.settings))
    approved->apply_to(config);
  (void)vantle::parse_household_policy(config, document, now_ms);
  return GovernedSettings::from_config(config);
}

// a < b for two JSON numbers, exact for integers.
bool number_less(const json::Value& a, const json::Value& b) {
  if (a.kind() == json::Kind::kUint && b.kind() == json::Kind::kUint) return a.as_uint() < b.as_uint();
  if (a.kind() == json::Kind::kInt && b.kind() == json::Kind::kInt) return a.as_int() < b.as_int();
  if (a.kind() == json::Kind::kInt && b.kind() == json::Kind::kUint) return true;
  if (a.kind() == json::Kind::kUint && b.kind() == json::Kind::kInt) return false;
  return a.as_double() < b.as_double();
}

bool key_change_allowed(std::string_view key, const json::Value* approved, const json::Value* proposed) {
  if (key == "source" || key == "policy_version" || key == "settings_version") return true;
  if (key == "firmness") {
    return approved && proposed && approved->is_number() && proposed->is_number() &&
           !number_less(*proposed, *approved);
  }
  if (key == "strictness") {
    if (!approved || !proposed) return false;
    auto before = json::from_value<vantle::Firmness>(*approved);
    auto after = json::from_value<vantle::Firmness>(*proposed);
    return before.ok() && after.ok() && *after >= *before;
  }
  if (key == "protection") {
    if (!proposed) return false;
    auto after = json::from_value<vantle::ProtectionPolicy>(*proposed);
    if (!after.ok()) return false;
    if (!approved) return true;
    auto before = json::from_value<vantle::ProtectionPolicy>(*approved);
    return before.ok() && !vantle::ProtectionPolicy::is_loosening(*before, *after);
  }
  return false;
}

// The copy a proposal is judged against: the approved settings, or, before any were approved, the
// governed settings' defaults, so that a first proposal on a gate that checks tickets (for example
// after a damaged settings.json was set aside) cannot loosen what nobody approved.
json::Value approved_or_defaults(const GuardianState& state) {
  if (!state.approved.hash.empty()) return state.approved.settings;
  return vantle::governed_settings_to_value(GovernedSettings::from_config(vantle::VantleConfig{}));
}

GuardianToApp store(GuardianState& state, json::Value settings, std::optional<uint64_t> household_version) {
  base::Status saved = save_approved_settings(state, std::move(settings), household_version);
  if (!saved.ok()) return error_reply(saved.error().code(), saved.error().message());
  return settings_reply(state);
}

}  // namespace

bool settings_keys_loosen(const json::Value& approved, const json::Value& proposed) {
  const json::Object* before = approved.object_if();
  const json::Object* after = proposed.object_if();
  if (!before || !after) return true;
  std::set<std::string> keys;
  for (const json::Member& m : *before) keys.insert(m.key);
  for (const json::Member& m : *after) keys.insert(m.key);
  for (const std::string& key : keys) {
    const json::Value* a = before->find(key);
    const json::Value* b = after->find(key);
    if (a && b && *a == *b) continue;
    if (!key_change_allowed(key, a, b)) return true;
  }
  return false;
}

GuardianToApp propose_settings_request(GuardianState& state, vantle::ProposeSettingsRequest request,
                                       int64_t now_ms) {
  json::Value& proposal = request.settings;
  const bool first = state.approved.hash.empty();
  if (first && !gate_requires_tickets(state.gate)) return store(state, std::move(proposal), std::nullopt);

  if (is_household_proposal(proposal) && state.gate.cloud_governed) {
    const uint64_t version = proposed_policy_version(proposal);
    const json::Value* document = state.household_document ? &*state.household_document : nullptr;
    if (document && vantle::household_policy_version(*document) == version &&
        as_governed(proposal) == household_settings(state, *document, now_ms)) {
      if (state.approved.policy_version && version <= *state.approved.policy_version) {
        return error_reply("stale", "an older household policy than the one in force");
      }
      return store(state, std::move(proposal), version);
    }
    if (!document || version > vantle::household_policy_version(*document)) {
      state.seat_round_now = true;
      return error_reply("managed", "the guardian checks household policy " + std::to_string(version) +
                                        " with the household first; offer it again in a moment");
    }
  }

  if (!first && approved_settings_hash(proposal) == state.approved.hash) return settings_reply(state);
  const json::Value approved = approved_or_defaults(state);
  const std::optional<GovernedSettings> before = as_governed(approved);
  const std::optional<GovernedSettings> after = as_governed(proposal);
  const bool loosens = before && after ? GovernedSettings::is_loosening(*before, *after)
                                       : settings_keys_loosen(approved, proposal);
  if (loosens) {
    base::Status redeemed = redeem_ticket_saved(state, request.ticket, "settings", now_ms);
    if (!redeemed.ok()) return error_reply(redeemed.error().code(), redeemed.error().message());
  }
  return store(state, std::move(proposal), std::nullopt);
}

}  // namespace selk::guardian
