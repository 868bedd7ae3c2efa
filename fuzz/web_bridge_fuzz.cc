// The Windows web view's page messages and addresses over arbitrary bytes: a call that is read must
// carry a command, an answer to it must parse back with the same id, and an address's path must
// start with "/" and hold no query or fragment. Any crash, sanitizer report or broken rule aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/platform/windows/web_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace selk::app::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = parse_bridge_call(text);
  if (call.ok()) {
    if (call->command.empty()) std::abort();
    if (bridge_call_id(text) != call->id) std::abort();
    auto back = parse_bridge_call(bridge_answer(call->id, call->args));
    // An answer names no command, so it is no call; its id must still read back.
    if (back.ok()) std::abort();
    if (bridge_call_id(bridge_answer(call->id, call->args)) != call->id) std::abort();
  }
  if (auto path = app_path_of(text)) {
    if (path->empty() || (*path)[0] != '/' || path->find_first_of("?#") != std::string::npos) std::abort();
  }
  return 0;
}
