#include "vantle/runtime/guardian_settings_authority.h"

#include "base/codec.h"

namespace selk::vantle {
namespace {

constexpr std::string_view kManagedSettingsText = "managed: these settings are managed in the Selk portal";

base::Result<GovernedSettings> read_guardians(const base::json::Value& value) {
  base::Result<GovernedSettings> settings = base::json::from_value<GovernedSettings>(value);
  if (!settings.ok()) return base::Error("the guardian's settings: " + settings.error().message());
  return settings;
}

// The `settings` answer of `result`, or the failure as the guardian link gave it.
std::variant<SettingsAnswer, GuardianError> settings_answer(GuardianResult result) {
  if (auto* e = std::get_if<GuardianError>(&result)) return std::move(*e);
  GuardianToApp& answer = std::get<GuardianToApp>(result);
  if (auto* settings = std::get_if<SettingsAnswer>(&answer)) return std::move(*settings);
  return unexpected_answer(answer);
}

}  // namespace

void GuardianSettingsAuthority::remember(std::string hash) {
  base::MutexLock lock(hash_mutex_);
  approved_hash_ = std::move(hash);
}

std::optional<std::string> GuardianSettingsAuthority::approved_hash() const {
  base::MutexLock lock(hash_mutex_);
  return approved_hash_;
}

base::Result<VantleConfig> GuardianSettingsAuthority::write_locally(const GovernedSettings& settings) {
  return store_->update([&](VantleConfig& config) {
    settings.apply_to(config);
    return base::ok_status();
  });
}

base::Result<ApprovedSettings> GuardianSettingsAuthority::approved_settings() {
  auto got = settings_answer(client_->request(GetSettingsRequest{}));
  if (auto* e = std::get_if<GuardianError>(&got)) return base::Error(e->display());
  SettingsAnswer answer = std::move(std::get<SettingsAnswer>(got));
  if (answer.hash.empty()) {
    auto offered = settings_answer(
        client_->request(ProposeSettingsRequest{governed_settings_value(store_->load()), {}}));
    if (auto* e = std::get_if<GuardianError>(&offered)) return base::Error(e->display());
    answer = std::move(std::get<SettingsAnswer>(offered));
  }
  SELK_ASSIGN_OR_RETURN(GovernedSettings settings, read_guardians(answer.settings));
  remember(answer.hash);
  return ApprovedSettings{std::move(settings), answer.version, std::move(answer.hash)};
}

base::Result<ApprovedSettings> GuardianSettingsAuthority::propose(const GovernedSettings& settings,
                                                                  const std::optional<GateTicket>& ticket) {
  const VantleConfig current = store_->load();
  if (current.is_paired()) return base::Error(std::string(kManagedSettingsText));
  auto got =
      settings_answer(client_->request(ProposeSettingsRequest{governed_settings_to_value(settings), ticket}));
  if (auto* answer = std::get_if<SettingsAnswer>(&got)) {
    // A copy that does not read is taken to be what was proposed: the guardian approved something.
    base::Result<GovernedSettings> approved = base::json::from_value<GovernedSettings>(answer->settings);
    const GovernedSettings kept = approved.ok() ? std::move(*approved) : settings;
    SELK_TRY(write_locally(kept));
    remember(answer->hash);
    return ApprovedSettings{kept, answer->version, answer->hash};
  }
  const GuardianError& e = std::get<GuardianError>(got);
  if (e.kind == GuardianError::Kind::kGuardian) return base::Error(gate_error_text(e));
  if (current.setup_complete &&
      GovernedSettings::is_loosening(GovernedSettings::from_config(current), settings)) {
    return base::Error(gate_error_text(e));
  }
  // Nothing the guardian said stands against a tightening: it holds on the device until the next
  // beat offers it.
  SELK_TRY(write_locally(settings));
  return ApprovedSettings{settings, 0, governed_settings_hash(settings)};
}

bool GuardianSettingsAuthority::offer_governed_settings() {
  const VantleConfig config = store_->load();
  const std::string local = governed_settings_hash(GovernedSettings::from_config(config));
  if (approved_hash() == local) return false;
  auto got = settings_answer(client_->request(ProposeSettingsRequest{governed_settings_value(config), {}}));
  auto* answer = std::get_if<SettingsAnswer>(&got);
  if (answer == nullptr) return false;
  remember(answer->hash);
  return answer->hash == local;
}

base::Result<bool> GuardianSettingsAuthority::adopt_governed_settings(const SettingsAnswer& answer) {
  SELK_ASSIGN_OR_RETURN(GovernedSettings settings, read_guardians(answer.settings));
  const std::string received = governed_settings_hash(settings);
  if (received == governed_settings_hash(GovernedSettings::from_config(store_->load()))) {
    remember(answer.hash);
    return false;
  }
  // A failed save leaves the hash unknown, so the next beat offers the local settings again.
  SELK_TRY(write_locally(settings));
  remember(answer.hash);
  return true;
}

}  // namespace selk::vantle
