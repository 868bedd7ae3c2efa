// A one-shot reply between two threads: the asker keeps the receiver and waits a bounded time; the
// answerer gets the sender and sends at most once. A reply sent after the asker gave up (dropped
// its receiver) is discarded, and the sender learns so from send()'s false. A sender dropped without
// sending closes the reply, which wakes the waiting asker at once. Each end may be used by one
// thread at a time; the two ends may be on any two threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace selk::base {

enum class ReplyStatus { kAnswered, kTimedOut, kClosed };

template <typename T>
struct Reply {
  ReplyStatus status = ReplyStatus::kTimedOut;
  std::optional<T> value;  // set only for kAnswered
};

namespace one_shot_detail {
template <typename T>
struct Shared {
  std::mutex mu;  // guards every field below (std::mutex)
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

template <typename T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<one_shot_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  // Hands `value` to the asker; false (and the value dropped) when the asker is gone or this
  // sender already sent.
  bool send(T value) {
    if (!shared_) return false;
    auto shared = std::exchange(shared_, nullptr);
    bool delivered;
    {
      std::lock_guard lock(shared->mu);
      delivered = !shared->receiver_gone;
      if (delivered) shared->value.emplace(std::move(value));
      shared->sender_gone = true;
    }
    shared->cv.notify_all();
    return delivered;
  }

 private:
  void close() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mu);
      shared_->sender_gone = true;
    }
    shared_->cv.notify_all();
    shared_.reset();
  }

  std::shared_ptr<one_shot_detail::Shared<T>> shared_;
};

template <typename T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<one_shot_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) noexcept = delete;
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;
  ~ReplyReceiver() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mu);
    shared_->receiver_gone = true;
  }

  // Waits at most `timeout` for the answer. kClosed when the sender was dropped without sending.
  template <typename Rep, typename Period>
  Reply<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(shared_->mu);
    shared_->cv.wait_for(lock, timeout, [&] { return shared_->value.has_value() || shared_->sender_gone; });
    Reply<T> out;
    if (shared_->value) {
      out.status = ReplyStatus::kAnswered;
      out.value = std::move(shared_->value);
      shared_->value.reset();
    } else {
      out.status = shared_->sender_gone ? ReplyStatus::kClosed : ReplyStatus::kTimedOut;
    }
    return out;
  }

 private:
  std::shared_ptr<one_shot_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply() {
  auto shared = std::make_shared<one_shot_detail::Shared<T>>();
  return {ReplySender<T>(shared), ReplyReceiver<T>(shared)};
}

}  // namespace selk::base
