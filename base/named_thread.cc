#include "base/named_thread.h"

#include <system_error>

namespace selk::base {

Result<std::thread> start_named_thread(std::string name, std::function<void()> body) {
  try {
    return std::thread([name, body = std::move(body)] {
      set_current_thread_name(name);
      body();
    });
  } catch (const std::system_error& e) {
    return Error("cannot start thread " + name + ": " + e.what());
  }
}

}  // namespace selk::base
