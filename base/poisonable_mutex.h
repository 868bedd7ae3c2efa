// Locks that remember a holder that failed. A guard released while an exception unwinds marks its
// lock poisoned; the lock stays usable, and each owner decides what a poisoned lock yields (a
// default for readers, a skipped write, an error sentence), so one failed thread never stops the
// others. Only exclusive holders poison: a reader changes nothing that could be left half done.
//
// A guard is made on the lock (`PoisonableMutex::Guard hold(mu_);`) and holds it for its scope, so
// that clang's thread-safety analysis sees which lock a scope holds. The guard tells whether the
// lock was poisoned when it was taken (`poisoned()`); `clear_poison` is for an owner that has
// repaired what it guards. Any thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include "base/thread_annotations.h"

namespace selk::base {

namespace poison_detail {

// Marks `flag` when the scope that made it ends by an exception it did not catch.
class UnwindWatch {
 public:
  explicit UnwindWatch(std::atomic<bool>& flag) : flag_(&flag), exceptions_(std::uncaught_exceptions()) {}
  UnwindWatch(UnwindWatch&& other) noexcept : flag_(other.flag_), exceptions_(other.exceptions_) {
    other.flag_ = nullptr;
  }
  UnwindWatch(const UnwindWatch&) = delete;
  UnwindWatch& operator=(const UnwindWatch&) = delete;
  UnwindWatch& operator=(UnwindWatch&&) = delete;
  ~UnwindWatch() {
    if (flag_ != nullptr && std::uncaught_exceptions() > exceptions_) flag_->store(true);
  }

 private:
  std::atomic<bool>* flag_;
  int exceptions_;
};

}  // namespace poison_detail

class CAPABILITY("mutex") PoisonableMutex {
 public:
  class SCOPED_CAPABILITY Guard {
   public:
    explicit Guard(PoisonableMutex& m) ACQUIRE(m)
        : lock_(m.mutex_), poisoned_(m.poisoned_.load()), watch_(m.poisoned_) {}
    ~Guard() RELEASE() = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool poisoned() const { return poisoned_; }

   private:
    std::unique_lock<std::mutex> lock_;
    bool poisoned_;
    poison_detail::UnwindWatch watch_;  // declared after the lock: marks before the lock is released
  };

  bool poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

class CAPABILITY("shared mutex") PoisonableSharedMutex {
 public:
  class SCOPED_CAPABILITY ReadGuard {
   public:
    explicit ReadGuard(PoisonableSharedMutex& m) ACQUIRE_SHARED(m)
        : lock_(m.mutex_), poisoned_(m.poisoned_.load()) {}
    ~ReadGuard() RELEASE() = default;
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    bool poisoned() const { return poisoned_; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    bool poisoned_;
  };
  class SCOPED_CAPABILITY WriteGuard {
   public:
    explicit WriteGuard(PoisonableSharedMutex& m) ACQUIRE(m)
        : lock_(m.mutex_), poisoned_(m.poisoned_.load()), watch_(m.poisoned_) {}
    ~WriteGuard() RELEASE() = default;
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    bool poisoned() const { return poisoned_; }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    bool poisoned_;
    poison_detail::UnwindWatch watch_;
  };

  bool poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace selk::base
