// Named threads with a chosen stack size: the shell's long-lived threads carry names ("selk-tray",
// "selk-bootstrap") that show in debuggers and process lists, and start-up builds its
// configuration on a thread with an 8 MiB stack.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace selk::base {

// A started thread; joined or detached exactly once (a Thread dropped unjoined is detached).
class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool joinable() const { return handle_ != nullptr; }
  void join();
  void detach();

  struct Handle;  // the platform's

 private:
  friend Result<Thread> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);
  Handle* handle_ = nullptr;
};

// Starts `body` on a new thread named `name` (the platform may shorten it to 15 bytes) with a stack
// of `stack_bytes` (0: the platform's default). Fails with the system's sentence when the thread
// cannot be created; `body` is then not run.
[[nodiscard]] Result<Thread> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace selk::base
