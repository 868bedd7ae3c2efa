// The page side of the Windows app's web view, apart from the web view itself: the app's one
// origin, the bridge script the view injects into every page, and the messages the two sides
// exchange (the web view carries JSON texts both ways, with no reply of its own, so every call
// carries an id that its answer repeats).
//
// Page → app: {"id": n, "command": "name", "args": {...}}, n a non-negative integer.
// App → page: {"id": n, "ok": true, "value": v} or {"id": n, "ok": false, "error": "sentence"} for
// an answer; {"event": "name", "payload": v} for an event.
//
// Portable and pure: tested on every build; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace selk::app::platform {

// The app's own origin. The host never resolves (".invalid"), so only the web view's resource
// handler answers it, and nothing from the network can stand in for the app's pages.
inline constexpr std::string_view kAppOrigin = "https://app.selk.invalid/";
// The web view's resource filter for that origin.
inline constexpr std::string_view kAppOriginFilter = "https://app.selk.invalid/*";

// Defines `selkBridge` ({invoke, listen}, as on Linux) over the web view's message channel.
extern const char kWebViewBridgeScript[];

// True for an address of the app's own origin (exactly its scheme and host, then a path); every
// other address, including look-alikes such as "https://app.selk.invalid.example/" or
// "https://app.selk.invalid@example.com/", is false.
bool is_app_address(std::string_view uri);

// The path of an app address without its query and fragment ("/" for the origin itself); none for
// an address of any other origin.
std::optional<std::string> app_path_of(std::string_view uri);

struct BridgeCall {
  std::uint64_t id = 0;
  std::string command;
  base::json::Value args = base::json::Value::object();  // null or missing args become {}
};

// Reads one page message. Bad input fails with a sentence and is never half-read: "a bridge
// message is no JSON object" (also for text that is no JSON), "a bridge message carries no call
// id", "a bridge message names no command".
[[nodiscard]] base::Result<BridgeCall> parse_bridge_call(std::string_view json_text);

// The call id of a message that is otherwise no call, so that its refusal can still be answered;
// none when the text carries no usable id.
std::optional<std::uint64_t> bridge_call_id(std::string_view json_text);

// The answer to call `id`, as the JSON text the page reads.
std::string bridge_answer(std::uint64_t id, const base::Result<base::json::Value>& result);

// An event for the page's listeners, as JSON text.
std::string bridge_event(std::string_view event, const base::json::Value& payload);

}  // namespace selk::app::platform
