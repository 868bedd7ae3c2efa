// A channel between threads: many senders, many receivers, an optional capacity, and waits that are
// always bounded. Closing wakes every waiter; items already queued can still be received.
// Every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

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
      std::lock_guard lock(mu_);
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
      std::unique_lock lock(mu_);
      bool room = writable_.wait_for(lock, timeout, [&] {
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
    std::unique_lock lock(mu_);
    readable_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
    return pop_locked(lock);
  }

  std::optional<T> try_receive() {
    std::unique_lock lock(mu_);
    return pop_locked(lock);
  }

  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    readable_.notify_all();
    writable_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  std::optional<T> pop_locked(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    writable_.notify_one();
    return item;
  }

  const size_t capacity_;
  mutable std::mutex mu_;  // guards items_ and closed_ (std::mutex)
  std::condition_variable readable_;
  std::condition_variable writable_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace selk::base
