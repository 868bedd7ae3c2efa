#include "app/commands/access_commands.h"

#include "base/codec.h"
#include "vantle/config/access_settings.h"

namespace selk::app {
namespace {

using base::json::Value;
using GateOperation = std::function<base::Status(vantle::AccessGate& gate, CommandCall& call)>;

// The frame every access command shares.
CommandBody access_command(const CommandContext& context, bool refreshes_tray, GateOperation operation) {
  return
      [context, refreshes_tray, operation = std::move(operation)](CommandCall& call) -> base::Result<Value> {
        std::shared_ptr<vantle::AccessGate> gate;
        {
          std::shared_ptr<vantle::Vantle> v = context.runtime();
          if (!v) return base::Error(std::string(vantle::kNotOpenText));
          gate = v->gate();
        }
        SELK_TRY(operation(*gate, call));
        gate.reset();
        if (refreshes_tray) context.refresh_tray(*call.app);
        std::shared_ptr<vantle::Vantle> v = context.runtime();
        if (!v) return base::Error(std::string(vantle::kNotOpenText));
        return v->access_status();
      };
}

// Only whether the operation succeeded: the page sees the access status, not the ticket or state.
template <typename T>
base::Status outcome(const base::Result<T>& result) {
  if (!result.ok()) return result.error();
  return base::ok_status();
}

// A gate change of one key.
Value change_of(std::string_view key, Value value) {
  base::json::Object change;
  change.set(key, std::move(value));
  return Value(std::move(change));
}

}  // namespace

void add_access_commands(CommandBodies& bodies, const CommandContext& context) {
  bodies.set("access_status", access_command(context, false, [](vantle::AccessGate&, CommandCall&) {
               return base::ok_status();
             }));
  bodies.set("access_unlock", access_command(context, true, [](vantle::AccessGate& gate, CommandCall& call) {
               const std::string& method = std::get<std::string>(call.args[0]);
               const std::string* secret = std::get_if<std::string>(&call.args[1]);
               return outcome(gate.unlock("session", method, secret ? *secret : std::string()));
             }));
  bodies.set("access_lock", access_command(context, true, [](vantle::AccessGate& gate, CommandCall&) {
               (void)gate.lock();
               return base::ok_status();
             }));
  bodies.set("access_request_delay",
             access_command(context, false, [](vantle::AccessGate& gate, CommandCall&) {
               return outcome(gate.request_delay());
             }));
  bodies.set("access_cancel_delay",
             access_command(context, false, [](vantle::AccessGate& gate, CommandCall&) {
               return outcome(gate.cancel_delay());
             }));
  bodies.set(
      "access_settings_set",
      access_command(context, false, [](vantle::AccessGate& gate, CommandCall& call) -> base::Status {
        SELK_ASSIGN_OR_RETURN(vantle::AccessSettings settings,
                              base::json::from_value<vantle::AccessSettings>(std::get<Value>(call.args[0])));
        return outcome(gate.configure(change_of("settings", base::json::to_value(settings)), std::nullopt));
      }));
  bodies.set(
      "access_sentence_set", access_command(context, false, [](vantle::AccessGate& gate, CommandCall& call) {
        return outcome(
            gate.configure(change_of("sentence", Value(std::get<std::string>(call.args[0]))), std::nullopt));
      }));
}

}  // namespace selk::app
