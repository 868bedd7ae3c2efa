#include "app/platform/windows/web_bridge.h"

namespace selk::app::platform {

namespace json = base::json;

// The web view's page API: window.chrome.webview.postMessage(object) and its "message" events,
// whose `data` is the object the app posted.
const char kWebViewBridgeScript[] = R"JS((function () {
  'use strict';
  if (window.selkBridge) return;
  var channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  var pending = new Map();
  var listeners = new Map();
  var next = 1;
  function invoke(command, args) {
    var id = next++;
    var message;
    try {
      message = { id: id, command: String(command), args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) };
    } catch (e) {
      return Promise.reject(String((e && e.message) || e));
    }
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      channel.postMessage(message);
    });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) {
      set = new Set();
      listeners.set(event, set);
    }
    var entry = function (payload) { handler(payload); };
    set.add(entry);
    return function () { set.delete(entry); };
  }
  channel.addEventListener('message', function (e) {
    var data = e.data;
    if (!data || typeof data !== 'object') return;
    if (typeof data.event === 'string') {
      var set = listeners.get(data.event);
      if (!set) return;
      Array.from(set).forEach(function (entry) {
        try { entry(data.payload); } catch (err) { console.error(err); }
      });
      return;
    }
    var call = pending.get(data.id);
    if (!call) return;
    pending.delete(data.id);
    if (data.ok) call.resolve(data.value); else call.reject(data.error);
  });
  Object.defineProperty(window, 'selkBridge', { value: Object.freeze({ invoke: invoke, listen: listen }) });
})();
)JS";

bool is_app_address(std::string_view uri) { return uri.substr(0, kAppOrigin.size()) == kAppOrigin; }

std::optional<std::string> app_path_of(std::string_view uri) {
  if (!is_app_address(uri)) return std::nullopt;
  // The origin's closing "/" starts the path.
  std::string_view path = uri.substr(kAppOrigin.size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

std::optional<std::uint64_t> bridge_call_id(std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const json::Value* id = parsed->find("id");
  if (id == nullptr || id->kind() != json::Kind::kUint) return std::nullopt;
  return id->as_uint();
}

base::Result<BridgeCall> parse_bridge_call(std::string_view json_text) {
  auto parsed = json::parse(json_text);
  if (!parsed.ok() || !parsed->is_object()) return base::Error("a bridge message is no JSON object");
  const json::Value* id = parsed->find("id");
  if (id == nullptr || id->kind() != json::Kind::kUint)
    return base::Error("a bridge message carries no call id");
  const json::Value* command = parsed->find("command");
  if (command == nullptr || !command->is_string() || command->as_string().empty()) {
    return base::Error("a bridge message names no command");
  }
  BridgeCall call;
  call.id = id->as_uint();
  call.command = command->as_string();
  if (const json::Value* args = parsed->find("args"); args != nullptr && !args->is_null()) call.args = *args;
  return call;
}

std::string bridge_answer(std::uint64_t id, const base::Result<json::Value>& result) {
  json::Value out = json::Value::object();
  out["id"] = id;
  out["ok"] = result.ok();
  if (result.ok()) {
    out["value"] = *result;
  } else {
    out["error"] = result.error().message();
  }
  return json::to_compact_text(out);
}

std::string bridge_event(std::string_view event, const json::Value& payload) {
  json::Value out = json::Value::object();
  out["event"] = event;
  out["payload"] = payload;
  return json::to_compact_text(out);
}

}  // namespace selk::app::platform
