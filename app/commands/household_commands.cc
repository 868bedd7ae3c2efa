#include "app/commands/household_commands.h"

namespace selk::app {
namespace {

using base::json::Value;

Value member(const Value& object, std::string_view key) {
  const Value* found = object.find(key);
  return found != nullptr ? *found : Value();
}

}  // namespace

Value flat_cloud_status(const Value& runtime_status) {
  const Value policy = member(runtime_status, "policy");
  const Value allow = member(policy, "allow_local_pause");
  base::json::Object out;
  out.set("paired", member(runtime_status, "paired"));
  out.set("garden_name", member(runtime_status, "garden_name"));
  out.set("seat_id", member(runtime_status, "seat_id"));
  out.set("policy_version", member(policy, "version"));
  out.set("policy_applied_at_ms", member(policy, "applied_at_ms"));
  out.set("allow_local_pause", allow.is_bool() ? allow : Value(false));
  out.set("profile_name", member(policy, "profile_name"));
  out.set("last_sync_ms", member(runtime_status, "last_sync_ms"));
  out.set("last_error", member(runtime_status, "last_error"));
  out.set("revoked_at_ms", member(runtime_status, "revoked_at_ms"));
  return Value(std::move(out));
}

void add_household_commands(CommandBodies& bodies, const CommandContext& context) {
  bodies.set("cloud_status", [context](CommandCall&) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    return flat_cloud_status(v->cloud_status());
  });
  bodies.set("cloud_sync_now", [context](CommandCall& call) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    base::Result<Value> synced = v->sync_household(true);
    v.reset();
    context.refresh_tray(*call.app);
    return synced;
  });
}

}  // namespace selk::app
