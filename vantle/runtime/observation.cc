#include "vantle/runtime/observation.h"

#include "base/codec.h"
#include "base/hash64.h"
#include "engine/serialization.h"

namespace selk::vantle {

engine::SignalDto focus_change_event(const FocusContext& focus, std::int64_t now_ms) {
  engine::SignalDto out;
  out.timestamp = now_ms;
  out.type = "focus_change";
  out.app = focus.app;
  out.url = focus.url;
  out.title = focus.title;
  return out;
}

base::json::Value observation_json(const engine::SignalDto& observation) {
  return base::json::to_value(observation);
}

bool focus_changed(FocusMemory& memory, const std::optional<FocusContext>& focus) {
  if (!focus) {
    memory.forget = true;
    return false;
  }
  if (memory.forget) {
    memory.last_app.reset();
    memory.last_title.reset();
    memory.remembered = false;
    memory.forget = false;
  }
  if (memory.last_app == focus->app && memory.last_title == focus->title) return false;
  memory.last_app = focus->app;
  memory.last_title = focus->title;
  memory.remembered = true;
  return true;
}

bool focus_key_changed(std::optional<std::uint64_t>& kept, const FocusContext& focus) {
  const std::uint64_t key = base::Hash64().add(focus.app).add("\n").add(focus.url.value_or("")).finish();
  const bool changed = !kept || *kept != key;
  kept = key;
  return changed;
}

}  // namespace selk::vantle
