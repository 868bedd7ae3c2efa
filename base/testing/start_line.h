// A start line for tests that set threads off at one moment: each arrives and waits until all have.
//
// Tests use this instead of std::latch. The Windows build's libstdc++ (mingw-w64, GCC 12) builds
// std::latch, std::barrier and the semaphores on its atomic waits, which on a platform without a
// futex can miss a wake-up: one thread then never leaves arrive_and_wait and the test hangs at its
// join. A mutex and a condition variable keep no such state of their own.
#pragma once

#include <condition_variable>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace selk::base {

class StartLine {
 public:
  explicit StartLine(int runners) : waiting_(runners) {}
  StartLine(const StartLine&) = delete;
  StartLine& operator=(const StartLine&) = delete;

  void arrive_and_wait() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (--waiting_ <= 0) {
      all_here_.notify_all();
      return;
    }
    lock.wait(all_here_, [this]() REQUIRES(mu_) { return waiting_ <= 0; });
  }

 private:
  Mutex mu_;
  std::condition_variable all_here_;
  int waiting_ GUARDED_BY(mu_);
};

}  // namespace selk::base
