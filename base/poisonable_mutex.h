// A mutex that remembers a holder that failed: when a guard is released while an exception unwinds
// through it, the data it guarded may be half-updated, so the mutex is marked and every later
// `lock` is refused. Callers then skip their operation (a read gives nothing, an update is not
// made) instead of working on broken state.
//
// Any thread. Not recursive.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace selk::base {

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(other.mutex_), unwinding_(other.unwinding_) { other.mutex_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (mutex_ == nullptr) return;
      if (std::uncaught_exceptions() > unwinding_) mutex_->poisoned_.store(true);
      mutex_->mutex_.unlock();
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& mutex) : mutex_(&mutex), unwinding_(std::uncaught_exceptions()) {}
    PoisonableMutex* mutex_;
    int unwinding_;  // exceptions in flight when the guard was taken
  };

  PoisonableMutex() = default;
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Waits for the mutex; none when it is marked (it is then not held).
  [[nodiscard]] std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

  bool poisoned() const { return poisoned_.load(); }

  // Marks the mutex as a failing holder would; for tests of what callers do then.
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace selk::base
