#include "app/platform/windows/overlay_client.h"

#include <algorithm>

namespace selk::app::platform {
namespace {

constexpr std::string_view kNoAnswer = "the overlay did not answer within 3 s";

bool is_covering(const vantle::Intervention& i) {
  return std::holds_alternative<vantle::InterventionCover>(i) ||
         std::holds_alternative<vantle::InterventionLock>(i) ||
         std::holds_alternative<vantle::InterventionHold>(i);
}

}  // namespace

OverlayClient::OverlayClient(std::unique_ptr<OverlayThreads> threads,
                             std::shared_ptr<const base::Clock> clock, std::chrono::milliseconds wait)
    : threads_(std::move(threads)), clock_(std::move(clock)), wait_(wait) {}

OverlayClient::~OverlayClient() {
  if (running_) (void)threads_->post(running_->control, kOverlayShutDown);
}

base::Status OverlayClient::start_thread() {
  OverlayThreadEnds ends;
  ends.commands = std::make_shared<base::Channel<OverlayCommand>>();
  ends.events = std::make_shared<base::Channel<vantle::OverlayEvent>>();
  ends.ready = std::make_shared<base::Channel<base::Result<std::uint64_t>>>();
  ends.shown = shown_;
  Running r{ends.commands, ends.events, 0};
  auto ready = ends.ready;
  if (base::Status spawned = threads_->spawn(std::move(ends)); !spawned.ok())
    return base::Error("could not start the overlay thread: " + spawned.error().message());
  std::optional<base::Result<std::uint64_t>> answer = ready->receive_for(wait_);
  if (!answer) return base::Error("the overlay thread did not start within 3 s");
  if (!answer->ok()) return answer->error();
  r.control = **answer;
  running_ = std::move(r);
  return base::ok_status();
}

base::Status OverlayClient::submit(OverlayCommand command) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!running_) SELK_TRY(start_thread());
    // A closed channel gives the command back untouched, for the next attempt.
    if (running_->commands->closed()) {
      running_.reset();
      continue;
    }
    if (running_->commands->try_send(std::move(command)) != base::SendResult::kSent) {
      running_.reset();
      return base::Error("the overlay thread is gone");
    }
    base::Status posted = threads_->post(running_->control, kOverlayCommandsWaiting);
    if (!posted.ok()) return base::Error("the overlay thread is gone: " + posted.error().message());
    return base::ok_status();
  }
  return base::Error("the overlay thread is gone");
}

base::Status OverlayClient::show(const vantle::Intervention& intervention) {
  std::optional<std::int64_t> deadline;
  if (const auto* lock = std::get_if<vantle::InterventionLock>(&intervention)) {
    if (!lock_ || lock_->until_ms != lock->until_ms) {
      std::int64_t remaining = std::clamp<std::int64_t>(lock->until_ms - clock_->now_ms(), 0, kMaxLockMs);
      lock_ = LockCache{lock->until_ms, clock_->monotonic_ms() + remaining};
    }
    deadline = lock_->deadline_ms;
  } else if (is_covering(intervention)) {
    lock_.reset();
  }
  auto [sender, receiver] = base::make_reply<base::Status>();
  SELK_TRY(submit(OverlayShow{std::move(sender), intervention, deadline}));
  base::Reply<base::Status> reply = receiver.receive_for(wait_);
  if (reply.status != base::ReplyStatus::kAnswered) return base::Error(std::string(kNoAnswer));
  return std::move(*reply.value);
}

base::Status OverlayClient::clear() {
  lock_.reset();
  if (!running_) return base::ok_status();
  auto [sender, receiver] = base::make_reply<bool>();
  SELK_TRY(submit(OverlayClear{std::move(sender)}));
  if (receiver.receive_for(wait_).status != base::ReplyStatus::kAnswered)
    return base::Error(std::string(kNoAnswer));
  return base::ok_status();
}

std::optional<vantle::Intervention> OverlayClient::state() {
  base::PoisonableMutex::Guard guard(shown_->mu);
  if (guard.poisoned()) return std::nullopt;
  return shown_->value;
}

std::optional<vantle::OverlayEvent> OverlayClient::poll_events() {
  if (!running_) return std::nullopt;
  if (std::optional<vantle::OverlayEvent> event = running_->events->try_receive()) {
    if (!std::holds_alternative<vantle::OverlayDefeated>(*event)) lock_.reset();
    return event;
  }
  if (!running_->events->closed()) return std::nullopt;
  running_.reset();
  std::optional<vantle::Intervention> was;
  {
    base::PoisonableMutex::Guard guard(shown_->mu);
    if (!guard.poisoned()) was = std::exchange(shown_->value, std::nullopt);
  }
  if (was && is_covering(*was)) return vantle::OverlayDefeated{"the overlay thread stopped"};
  return std::nullopt;
}

}  // namespace selk::app::platform
