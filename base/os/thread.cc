// What both platforms' threads share: ownership moves, an owner that goes away lets the thread run
// on, and a std::thread that names itself first.
#include "base/os/thread.h"

#include <system_error>
#include <utility>

namespace selk::base {

Thread::~Thread() { detach(); }

Thread::Thread(Thread&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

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
