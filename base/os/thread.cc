// What both platforms' threads share: ownership moves, and an owner that goes away lets the thread run on.
#include "base/os/thread.h"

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

}  // namespace selk::base
