// Named threads: the app's long-lived activities ("selk-monitor", "selk-tray", ...) carry names
// that show in debuggers and process lists (a debugger, `top -H`, Process Explorer). The name is
// set from inside the new thread before its body runs; a name the system refuses (too long, not
// representable) leaves the thread unnamed and runs it all the same. Linux keeps the first 15
// bytes. Start-up builds its configuration on a thread with an 8 MiB stack (`Thread`). Short-lived
// threads of one activity are owned by a `JoinedThreads`, which joins every one of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
[[nodiscard]] Result<Thread> start_thread(std::string name, std::size_t stack_bytes,
                                          std::function<void()> body);

// Starts `body` on a new std::thread named `name`. Fails only when the system cannot start a
// thread, with "cannot start thread {name}: {reason}".
[[nodiscard]] Result<std::thread> start_named_thread(std::string name, std::function<void()> body);

// Names the calling thread (the platform file's one call).
void set_current_thread_name(const std::string& name);

// The owner of an activity's short-lived threads (a server's sessions, the monitor), every one of
// them joined: those whose bodies have returned by `reap` (which every `start` runs first, so that
// finished threads do not pile up), the rest by `join_all` or when the owner goes. Joining waits
// for a body however long it runs, so a body that blocks must be told to end first (its
// connection closed or interrupted, its stop flag set).
//
// Thread: not synchronised; one thread at a time uses an owner (the bodies never touch it). A body
// must not end the owner of its own thread.
class JoinedThreads {
 public:
  JoinedThreads() = default;
  JoinedThreads(JoinedThreads&& other) noexcept = default;
  JoinedThreads& operator=(JoinedThreads&& other) noexcept {
    if (this != &other) {
      join_all();
      threads_ = std::move(other.threads_);
    }
    return *this;
  }
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;
  ~JoinedThreads() { join_all(); }

  // Reaps, then starts `body` (any movable callable) on a new thread named `name`. Fails only when
  // the system cannot start a thread, with "cannot start thread {name}: {reason}"; `body` is then
  // destroyed unrun.
  template <typename Body>
  [[nodiscard]] Status start(std::string name, Body body) {
    reap();
    threads_.reserve(threads_.size() + 1);  // so that a started thread always finds its place
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread([name, done, body = std::move(body)]() mutable {
        set_current_thread_name(name);
        // Set however the body leaves, so that reap never waits for it.
        struct Mark {
          std::atomic<bool>& done;
          ~Mark() { done.store(true); }
        } mark{*done};
        body();
      });
      threads_.push_back(Joined{std::move(thread), std::move(done)});
    } catch (const std::system_error& e) {
      return Error("cannot start thread " + name + ": " + e.what());
    }
    return ok_status();
  }

  // Joins the threads whose bodies have returned; never waits for one still running.
  void reap();
  // Waits for every thread.
  void join_all();
  // The threads not joined yet (some may have finished since the last reap).
  std::size_t held() const { return threads_.size(); }
  // The threads whose bodies have not returned yet.
  std::size_t running() const;

 private:
  struct Joined {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Joined> threads_;
};

}  // namespace selk::base
