// Locks that remember a holder that failed. A guard released while an exception unwinds marks its
// lock poisoned; the lock stays usable, and each owner decides what a poisoned lock yields (a
// default for readers, a skipped write, an error sentence), so one failed thread never stops the
// others. Only exclusive holders poison: a reader changes nothing that could be left half done.
//
// The guard tells whether the lock was poisoned when it was taken (`poisoned()`); `clear_poison`
// is for an owner that has repaired what it guards. Any thread.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>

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

class PoisonableMutex {
 public:
  class Guard {
   public:
    bool poisoned() const { return poisoned_; }

   private:
    friend class PoisonableMutex;
    Guard(std::mutex& m, std::atomic<bool>& flag) : lock_(m), poisoned_(flag.load()), watch_(flag) {}
    std::unique_lock<std::mutex> lock_;
    bool poisoned_;
    poison_detail::UnwindWatch watch_;  // declared after the lock: marks before the lock is released
  };

  [[nodiscard]] Guard lock() { return Guard(mutex_, poisoned_); }
  bool poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

class PoisonableSharedMutex {
 public:
  class ReadGuard {
   public:
    bool poisoned() const { return poisoned_; }

   private:
    friend class PoisonableSharedMutex;
    ReadGuard(std::shared_mutex& m, const std::atomic<bool>& flag) : lock_(m), poisoned_(flag.load()) {}
    std::shared_lock<std::shared_mutex> lock_;
    bool poisoned_;
  };
  class WriteGuard {
   public:
    bool poisoned() const { return poisoned_; }

   private:
    friend class PoisonableSharedMutex;
    WriteGuard(std::shared_mutex& m, std::atomic<bool>& flag) : lock_(m), poisoned_(flag.load()), watch_(flag) {}
    std::unique_lock<std::shared_mutex> lock_;
    bool poisoned_;
    poison_detail::UnwindWatch watch_;
  };

  [[nodiscard]] ReadGuard read() { return ReadGuard(mutex_, poisoned_); }
  [[nodiscard]] WriteGuard write() { return WriteGuard(mutex_, poisoned_); }
  bool poisoned() const { return poisoned_.load(); }
  void clear_poison() { poisoned_.store(false); }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace selk::base
