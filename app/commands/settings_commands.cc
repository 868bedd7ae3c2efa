#include "app/commands/settings_commands.h"

#include "base/codec.h"
#include "base/unicode.h"
#include "vantle/config/settings_view.h"
#include "vantle/seat/convex.h"
#include "vantle/store/config_patch.h"

namespace selk::app {
namespace {

using base::json::Value;

constexpr std::string_view kConfigureGateAction = "configure_gate";
constexpr std::string_view kPairAction = "pair";

base::Result<std::shared_ptr<vantle::Vantle>> open_runtime(const CommandContext& context) {
  std::shared_ptr<vantle::Vantle> v = context.runtime();
  if (!v) return base::Error(std::string(vantle::kNotOpenText));
  return v;
}

const std::string* text_arg(const CommandCall& call, std::size_t i) {
  return std::get_if<std::string>(&call.args[i]);
}
const Value* record_arg(const CommandCall& call, std::size_t i) { return std::get_if<Value>(&call.args[i]); }

}  // namespace

void add_settings_commands(CommandBodies& bodies, const CommandContext& context) {
  bodies.set("vantle_config_get", [context](CommandCall&) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(auto v, open_runtime(context));
    return vantle::vantle_config_view(v->config());
  });

  bodies.set("vantle_config_set", [context](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(auto v, open_runtime(context));
    SELK_ASSIGN_OR_RETURN(vantle::ConfigPatch patch, vantle::config_patch_from_value(*record_arg(call, 0)));
    SELK_ASSIGN_OR_RETURN(vantle::VantleConfig saved, v->update_config(patch));
    v.reset();
    context.refresh_tray(*call.app);
    return vantle::vantle_config_view(saved);
  });

  bodies.set("vantle_seat_get", [context](CommandCall&) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(auto v, open_runtime(context));
    const vantle::VantleConfig config = v->config();
    // The device token goes with it: the page's own live household subscription needs it.
    return config.seat ? base::json::to_value(*config.seat) : Value();
  });

  bodies.set("vantle_seat_set", [context](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(auto v, open_runtime(context));
    std::optional<vantle::SeatConfig> seat;
    if (const Value* given = record_arg(call, 0)) {
      SELK_ASSIGN_OR_RETURN(seat, base::json::from_value<vantle::SeatConfig>(*given));
    }
    // The backend address comes from the page: checked before anything is asked or kept.
    if (seat && !vantle::seat_url_acceptable(seat->convex_url)) {
      return base::Error(std::string(vantle::kSeatUrlNotHttpsText));
    }
    SELK_ASSIGN_OR_RETURN(vantle::GateTicket ticket, v->gate_ticket(kPairAction));
    SELK_ASSIGN_OR_RETURN(vantle::VantleConfig saved, v->set_seat(seat));
    (void)call.app->emit("vantle://config", vantle::vantle_config_view(saved));
    if (std::shared_ptr<vantle::GuardianClient> guardian = context.guardian()) {
      base::Status taken = guardian->set_seat(vantle::seat_credential(saved), ticket);
      if (!taken.ok() && context.log)
        context.log("selk: the guardian did not take the seat: " + taken.error().message());
    }
    context.refresh_tray(*call.app);
    return Value();
  });

  bodies.set("vantle_password_set", [context](CommandCall& call) -> base::Result<Value> {
    std::shared_ptr<vantle::AccessGate> gate;
    {
      SELK_ASSIGN_OR_RETURN(auto v, open_runtime(context));
      gate = v->gate();
    }
    std::optional<vantle::GateTicket> ticket;
    const std::string* current = text_arg(call, 0);
    // Blank decides only whether to unlock; the secret goes as typed, as access_unlock sends it.
    if (current != nullptr && !base::trim_white_space(*current).empty()) {
      SELK_ASSIGN_OR_RETURN(ticket, gate->unlock(kConfigureGateAction, "password", *current));
    }
    base::json::Object change;
    change.set("password", Value(*text_arg(call, 1)));
    SELK_TRY(gate->configure(Value(std::move(change)), ticket));
    return Value();
  });

  bodies.set("vantle_password_verify", [context](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(auto v, open_runtime(context));
    SELK_ASSIGN_OR_RETURN(bool right, v->verify_password(*text_arg(call, 0)));
    return Value(right);
  });
}

}  // namespace selk::app
