#include "vantle/runtime/guardian_gate.h"

#include "base/codec.h"
#include "vantle/access/local_gate.h"
#include "vantle/records/gate_config_input.h"
#include "vantle/store/access_configuration.h"

namespace selk::vantle {
namespace {

constexpr std::string_view kConfigureGateAction = "configure_gate";
constexpr std::int64_t kMsPerMinute = 60'000;

base::Error text_error(const GuardianError& e) { return base::Error(gate_error_text(e)); }

}  // namespace

GateState fallback_gate_state(const VantleConfig& config) {
  GateState state;
  state.methods = gate_methods(config);
  state.cloud_governed = config.is_paired();
  return state;
}

void GuardianGate::cache(const GateState& state) {
  base::MutexLock lock(cached_mutex_);
  cached_ = state;
}

std::optional<GateState> GuardianGate::cached() const {
  base::MutexLock lock(cached_mutex_);
  return cached_;
}

GateState GuardianGate::fallback() {
  if (std::optional<GateState> state = cached()) return *state;
  return fallback_gate_state(store_->load());
}

base::Result<GateState> GuardianGate::gate_answer(GuardianResult result) {
  if (const auto* e = std::get_if<GuardianError>(&result)) return text_error(*e);
  const GuardianToApp& answer = std::get<GuardianToApp>(result);
  if (const auto* gate = std::get_if<GateAnswer>(&answer)) {
    cache(gate->state);
    return gate->state;
  }
  return text_error(unexpected_answer(answer));
}

GateState GuardianGate::status() {
  base::Result<GateState> state = gate_answer(client_->request(GateStatusRequest{}));
  return state.ok() ? *state : fallback();
}

base::Result<GateTicket> GuardianGate::unlock(std::string_view action, std::string_view method,
                                              std::string_view secret) {
  GateUnlockRequest request{std::string(action), std::string(method), std::string(secret)};
  GuardianResult result = client_->request(request);
  std::fill(request.secret.begin(), request.secret.end(), '\0');
  if (const auto* e = std::get_if<GuardianError>(&result)) return text_error(*e);
  const GuardianToApp& answer = std::get<GuardianToApp>(result);
  if (const auto* ticket = std::get_if<TicketAnswer>(&answer)) {
    cache(ticket->state);
    return ticket->ticket;
  }
  return text_error(unexpected_answer(answer));
}

base::Result<GateState> GuardianGate::request_delay() {
  return gate_answer(client_->request(GateRequestDelayRequest{}));
}

base::Result<GateState> GuardianGate::cancel_delay() {
  return gate_answer(client_->request(GateCancelDelayRequest{}));
}

GateState GuardianGate::lock() {
  base::Result<GateState> state = gate_answer(client_->request(GateLockRequest{}));
  return state.ok() ? *state : fallback();
}

base::Result<GateState> GuardianGate::configure(const base::json::Value& config,
                                                const std::optional<GateTicket>& ticket) {
  std::optional<GateTicket> sent = ticket;
  if (!sent) {
    base::Result<GateTicket> session = session_ticket(kConfigureGateAction);
    if (session.ok()) sent = std::move(*session);
  }
  SELK_ASSIGN_OR_RETURN(GateState state, gate_answer(client_->request(GateConfigureRequest{config, sent})));
  // The guardian accepted the change: the local copy follows, so the app's own views agree.
  (void)configure_access_from_gate(*store_, config);
  return state;
}

base::Result<GateTicket> GuardianGate::session_ticket(std::string_view action) {
  GuardianResult result = client_->request(GateUnlockRequest{std::string(action), "session", ""});
  if (const auto* e = std::get_if<GuardianError>(&result)) {
    if (e->kind != GuardianError::Kind::kGuardian) return text_error(*e);
    if (e->code == "managed") return base::Error("managed: " + e->message);
    return base::Error(std::string(kUnlockFirstText));
  }
  const GuardianToApp& answer = std::get<GuardianToApp>(result);
  if (const auto* ticket = std::get_if<TicketAnswer>(&answer)) {
    cache(ticket->state);
    return ticket->ticket;
  }
  const GuardianError e = unexpected_answer(answer);
  if (e.kind == GuardianError::Kind::kGuardian) {
    if (e.code == "managed") return base::Error("managed: " + e.message);
    return base::Error(std::string(kUnlockFirstText));
  }
  return text_error(e);
}

bool GuardianGate::verify_ticket(const GateTicket& ticket, std::string_view action) {
  const RawRequest check = GateVerifyRequest{std::string(action), ticket};
  GuardianResult result = client_->submit_request(base::json::to_value(check), kTicketCheckLimit);
  const auto* answer = std::get_if<GuardianToApp>(&result);
  return answer != nullptr && std::holds_alternative<OkAnswer>(*answer);
}

std::optional<std::int64_t> GuardianGate::delay_requested_at() {
  const std::optional<GateState> state = cached();
  if (!state || !state->delay_ready_ms) return std::nullopt;
  const std::uint64_t delay_mins = store_->load().access.delay_mins;
  return *state->delay_ready_ms - static_cast<std::int64_t>(delay_mins) * kMsPerMinute;
}

base::Result<bool> GuardianGate::sync_configuration() {
  SELK_ASSIGN_OR_RETURN(GateState state, gate_answer(client_->request(GateStatusRequest{})));
  const VantleConfig config = store_->load();
  if (state.cloud_governed || !state.methods.empty() || !config.setup_complete) return false;
  if (gate_methods(config).empty()) return false;
  GateConfigInput input;
  input.settings = config.access;
  input.password_record = config.password;
  input.sentence_record = config.sentence;
  input.sentence_text = config.sentence_text;
  SELK_TRY(gate_answer(client_->request(GateConfigureRequest{base::json::to_value(input), std::nullopt})));
  return true;
}

}  // namespace selk::vantle
