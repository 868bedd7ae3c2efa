// A plain lock the compiler checks: `Mutex` is std::mutex declared as a capability, so data names
// it with GUARDED_BY and clang's thread-safety analysis (-Wthread-safety) sees each scope that
// holds it. `MutexLock` holds it for its scope; a condition-variable wait goes through the guard
// (`lock.wait(cv, pred)`), which keeps the lock held across the wait as far as the analysis can
// tell. A predicate that reads guarded data says so: `[&]() REQUIRES(mu_) { return done_; }`.
// Not recursive, not poisoned (see base/poisonable_mutex.h for a lock that remembers a failed
// holder). Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace selk::base {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : lock_(m.mutex_) {}
  ~MutexLock() RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets the lock go for a call that must not run under it, and takes it again.
  void unlock() RELEASE() { lock_.unlock(); }
  void lock() ACQUIRE() { lock_.lock(); }

  // The waits of std::condition_variable on this guard's lock; `pred` runs with the lock held.
  template <typename Predicate>
  void wait(std::condition_variable& cv, Predicate pred) {
    cv.wait(lock_, pred);
  }
  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(std::condition_variable& cv, std::chrono::duration<Rep, Period> timeout, Predicate pred) {
    return cv.wait_for(lock_, timeout, pred);
  }
  template <typename Clock, typename Duration, typename Predicate>
  bool wait_until(std::condition_variable& cv, std::chrono::time_point<Clock, Duration> deadline,
                  Predicate pred) {
    return cv.wait_until(lock_, deadline, pred);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace selk::base
