// A channel between threads: many senders, many receivers, an optional capacity, and waits that are
// always bounded. Closing wakes every waiter; items already queued can still be received.
// Every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <optional>

#include "base/mutex.h"

namespace selk::base {

enum class SendResult { kSent, kFull, kClosed };

template <typename T>
class Channel {
 public:
  // capacity 0 means unbounded.
  explicit Channel(size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `item` without waiting; a full or closed channel refuses it.
  SendResult try_send(T item) {
    {
      MutexLock lock(mu_);
      if (closed_) return SendResult::kClosed;
      if (capacity_ != 0 && items_.size() >= capacity_) return SendResult::kFull;
      items_.push_back(std::move(item));
    }
    readable_.notify_one();
    return SendResult::kSent;
  }

  // Queues `item`, waiting at most `timeout` for room.
  template <typename Rep, typename Period>
  SendResult send_for(T item, std::chrono::duration<Rep, Period> timeout) {
    {
      MutexLock lock(mu_);
      bool room = lock.wait_for(writable_, timeout, [&]() REQUIRES(mu_) {
        return closed_ || capacity_ == 0 || items_.size() < capacity_;
      });
      if (closed_) return SendResult::kClosed;
      if (!room) return SendResult::kFull;
      items_.push_back(std::move(item));
    }
    readable_.notify_one();
    return SendResult::kSent;
  }

  // Takes the next item, waiting at most `timeout`; nothing when the wait ran out or the channel is
  // closed and empty.
  template <typename Rep, typename Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
    MutexLock lock(mu_);
    lock.wait_for(readable_, timeout, [&]() REQUIRES(mu_) { return closed_ || !items_.empty(); });
    std::optional<T> item = take_front();
    lock.unlock();  // a sender woken under the lock would only wait for it
    if (item) writable_.notify_one();
    return item;
  }

  std::optional<T> try_receive() {
    MutexLock lock(mu_);
    std::optional<T> item = take_front();
    lock.unlock();
    if (item) writable_.notify_one();
    return item;
  }

  void close() {
    {
      MutexLock lock(mu_);
      closed_ = true;
    }
    readable_.notify_all();
    writable_.notify_all();
  }

  bool closed() const {
    MutexLock lock(mu_);
    return closed_;
  }

  size_t size() const {
    MutexLock lock(mu_);
    return items_.size();
  }

 private:
  std::optional<T> take_front() REQUIRES(mu_) {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  const size_t capacity_;
  mutable Mutex mu_;
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::deque<T> items_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace selk::base
