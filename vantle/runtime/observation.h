// The observation one tick hands the engine (the engine's raw signal), its JSON form, and the two
// detectors that tell the tick whether the foreground context changed. Pure functions; the memories
// belong to one thread (the monitor's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "engine/episode.h"
#include "vantle/runtime/focus_context.h"

namespace selk::vantle {

// The observation of a tick: type "focus_change", the focus's app, address and title, stamped
// `now_ms`. No category (the tick adds the site's label when a site matched), no idle time, no media.
[[nodiscard]] engine::SignalDto focus_change_event(const FocusContext& focus, std::int64_t now_ms);

// The observation as a JSON object; an absent field has no key at all (never null).
[[nodiscard]] base::json::Value observation_json(const engine::SignalDto& observation);

// Which app and title were in front at the last tick.
struct FocusMemory {
  std::optional<std::string> last_app;
  std::optional<std::string> last_title;
  bool remembered = false;
  bool forget = false;  // set by a tick without a focus: the next focus counts as new
};

// True when the app or the title differs from the remembered ones (two absent titles are equal),
// and remembers them. No focus answers false and makes the next focus count as a change.
bool focus_changed(FocusMemory& memory, const std::optional<FocusContext>& focus);

// The app-and-address key of the text modes: true when `kept` is none or differs from this focus's
// key, which it then holds. Unlike the focus memory it sees an address change under the same title.
bool focus_key_changed(std::optional<std::uint64_t>& kept, const FocusContext& focus);

}  // namespace selk::vantle
