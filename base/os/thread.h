// Named threads: the app's long-lived activities ("selk-monitor", "selk-tray", ...) carry names
// that show in debuggers and process lists (a debugger, `top -H`, Process Explorer). The name is
// set from inside the new thread before its body runs; a name the system refuses (too long, not
// representable) leaves the thread unnamed and runs it all the same. Linux keeps the first 15
// bytes. Start-up builds its configuration on a thread with an 8 MiB stack (`Thread`).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

// Starts `body` on a new std::thread named `name`. Fails only when the system cannot start a
// thread, with "cannot start thread {name}: {reason}".
[[nodiscard]] Result<std::thread> start_named_thread(std::string name, std::function<void()> body);

// Names the calling thread (the platform file's one call).
void set_current_thread_name(const std::string& name);

}  // namespace selk::base
