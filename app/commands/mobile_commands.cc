#include "app/commands/mobile_commands.h"

#include "base/unicode.h"
#include "vantle/records/intervention.h"
#include "vantle/records/provisioning_options.h"

namespace selk::app {
namespace {

using base::json::Value;

Value empty_object() { return Value(base::json::Object{}); }

// The body of a stub that only assembles its native call (dropped here) and answers `text`.
CommandBody native_stub(std::function<NativeCall(CommandCall& call)> assemble, std::string_view text) {
  return [assemble = std::move(assemble), text](CommandCall& call) -> base::Result<Value> {
    if (assemble) (void)assemble(call);
    return base::Error(std::string(text));
  };
}

CommandBody plain_android(std::string method) {
  return native_stub([method](CommandCall&) { return NativeCall{method, empty_object()}; }, kAndroidOnlyText);
}

}  // namespace

NativeCall android_enforce_call(std::uint8_t rung, const std::optional<std::string>& reason) {
  if (rung == 0) return NativeCall{"enforcer.release", empty_object()};
  const std::string text =
      reason && !base::trim_white_space(*reason).empty() ? *reason : std::string(kBreathText);
  const vantle::Intervention intervention = rung == 1 ? vantle::Intervention(vantle::InterventionNudge{text})
                                                      : vantle::Intervention(vantle::InterventionCover{text});
  base::json::Object args;
  args.set("intervention", vantle::intervention_to_value(intervention));
  return NativeCall{"enforcer.apply", Value(std::move(args))};
}

void add_mobile_commands(CommandBodies& bodies, const CommandContext& context) {
  bodies.set("android_status", plain_android("device.status"));
  bodies.set("android_capabilities", plain_android("device.status"));
  bodies.set("android_permissions", plain_android("sensor.permissions"));
  bodies.set("android_request_permission", native_stub(
                                               [](CommandCall& call) {
                                                 base::json::Object args;
                                                 args.set("id", Value(std::get<std::string>(call.args[0])));
                                                 return NativeCall{"sensor.request", Value(std::move(args))};
                                               },
                                               kAndroidOnlyText));
  bodies.set("android_sensing_start", plain_android("device.start"));
  bodies.set("android_sensing_stop", plain_android("device.stop"));
  bodies.set("android_enforce",
             native_stub(
                 [](CommandCall& call) {
                   const auto rung = static_cast<std::uint8_t>(std::get<std::uint64_t>(call.args[0]));
                   const std::string* reason = std::get_if<std::string>(&call.args[1]);
                   return android_enforce_call(rung, reason ? std::optional(*reason) : std::nullopt);
                 },
                 kAndroidOnlyText));
  bodies.set("android_release", plain_android("enforcer.release"));
  bodies.set("android_tamper_peek", plain_android("protector.peek"));
  // The policy is read by the framework's bridge and not used on this platform.
  bodies.set("android_apply_protection", plain_android("protector.policy"));
  bodies.set("android_protection_status", plain_android("protector.status"));
  bodies.set("android_provisioning", [](CommandCall& call) -> base::Result<Value> {
    SELK_ASSIGN_OR_RETURN(vantle::ProvisioningOptions options,
                          vantle::provisioning_options_from_value(std::get_if<Value>(&call.args[0])));
    (void)NativeCall{"device.provisioning", vantle::provisioning_options_to_value(options)};
    return base::Error(std::string(kAndroidOnlyText));
  });
  bodies.set("android_provisioning_extras", plain_android("device.provisioning_extras"));
  bodies.set("android_give_control_back", [context](CommandCall&) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    SELK_TRY(v->gate_ticket("uninstall"));
    v->stop_monitor();
    (void)NativeCall{"device.give_back", empty_object()};
    return base::Error(std::string(kAndroidOnlyText));
  });
  bodies.set("android_apps", [context](CommandCall& call) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    const vantle::VantleConfig config = v->config();
    const bool* share = std::get_if<bool>(&call.args[0]);
    if (share && *share && !config.seat) return base::Error("Connect to a household first");
    base::json::Object args;
    args.set("seat", config.seat ? Value(config.seat->seat_id) : Value());
    args.set("share", share ? Value(*share) : Value());
    (void)NativeCall{"device.apps", Value(std::move(args))};
    return base::Error(std::string(kAndroidOnlyText));
  });
  bodies.set("ios_status", native_stub({}, kIosOnlyText));
  bodies.set("ios_permissions", native_stub({}, kIosOnlyText));
  bodies.set("ios_capture_start", native_stub({}, kIosOnlyText));
  bodies.set("ios_request_permission", native_stub({}, kIosOnlyText));
  bodies.set("ios_capture_stop", [context](CommandCall&) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    SELK_TRY(v->gate_ticket("stop_monitor"));
    return base::Error(std::string(kIosOnlyText));
  });
}

}  // namespace selk::app
