// What both platforms' threads share: ownership moves, an owner that goes away lets the thread run
// on, and a std::thread that names itself first.
#include "base/os/thread.h"

#include <system_error>
#include <utility>
#include <vector>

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

void JoinedThreads::reap() {
  std::erase_if(threads_, [](Joined& j) {
    if (!j.done->load()) return false;
    j.thread.join();  // the body has returned: only the thread's last steps are left
    return true;
  });
}

void JoinedThreads::join_all() {
  for (Joined& j : threads_) j.thread.join();
  threads_.clear();
}

std::size_t JoinedThreads::running() const {
  std::size_t n = 0;
  for (const Joined& j : threads_) n += j.done->load() ? 0 : 1;
  return n;
}

}  // namespace selk::base
