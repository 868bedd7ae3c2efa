// A value behind a mutex that remembers a holder which failed: when a guard is released while an
// exception unwinds through its holder, the lock is marked poisoned, for good. Later holders still
// get the value (to read what they may, or to skip their work) and ask `poisoned()`; nothing is
// ever "unpoisoned", because the value may be half updated.
//
// Thread: any thread may lock; one guard at a time holds the value. A guard must be released on
// the thread that took it (it holds a std::unique_lock).
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace selk::base {

template <typename T>
class PoisonableCell {
 public:
  template <typename... Args>
  explicit PoisonableCell(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonableCell(const PoisonableCell&) = delete;
  PoisonableCell& operator=(const PoisonableCell&) = delete;

  // Holds the lock for its lifetime. Move-only.
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) cell_->poisoned_ = true;
    }

    // Whether an earlier holder failed while holding the lock (true once, true for ever).
    bool poisoned() const { return cell_->poisoned_; }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class PoisonableCell;
    explicit Guard(PoisonableCell* cell)
        : cell_(cell), lock_(cell->mu_), exceptions_(std::uncaught_exceptions()) {}

    PoisonableCell* cell_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;  // those already unwinding when the lock was taken are not this holder's
  };

  // Blocks until the lock is free. Always returns the value; the caller checks `poisoned()`.
  [[nodiscard]] Guard lock() { return Guard(this); }

  // For a thread that holds the lock through a Guard: lets it go while `work` runs and takes it
  // again before returning (also when `work` throws), as a condition variable's wait does, so that
  // slow work keeps no other holder waiting. `work` must not touch the value, and what the holder
  // read from it before may have changed by the time this returns.
  template <typename Work>
  void unlock_while(Work&& work) {
    struct Relock {
      std::mutex& mu;
      ~Relock() { mu.lock(); }
    };
    mu_.unlock();
    Relock relock{mu_};
    std::forward<Work>(work)();
  }

  // For tests of what callers do with a poisoned lock.
  void poison_for_test() {
    std::lock_guard<std::mutex> hold(mu_);
    poisoned_ = true;
  }

 private:
  std::mutex mu_;
  bool poisoned_ = false;  // guarded by mu_
  T value_;                // guarded by mu_
};

}  // namespace selk::base
