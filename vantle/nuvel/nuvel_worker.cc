#include "vantle/nuvel/nuvel_worker.h"

#include <chrono>
#include <exception>
#include <utility>

#include "base/os/thread.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "vantle/nuvel/decision_model.h"

namespace selk::vantle {
namespace {

base::Error model_sentence() { return base::Error(std::string(kNuvelModelError)); }

constexpr size_t kVisibleTextChars = 2400;
constexpr size_t kFactChars = 180;

void record_outcome(NuvelWorkerState& s, uint64_t generation, base::Result<engine::Judgment> out,
                    uint64_t took_ms) {
  s.busy_since_ms.reset();
  s.completed += 1;
  s.last_latency_ms = took_ms;
  if (!out.ok() && !nuvel_failure_is_the_pages(out.error())) {
    s.error = out.error().message();
    return;
  }
  if (generation != s.generation) return;
  if (!out.ok()) {
    // A page's failure never hides a judgment that waits; a newer failure replaces an older one.
    if (!s.result || !s.result->ok()) s.result = std::move(out);
    return;
  }
  if (!s.result || !s.result->ok() ||
      judge_action_rank(out->action) >= judge_action_rank((*s.result)->action)) {
    s.result = std::move(out);
  }
}

// The thread's work until it ends; the runner (and with it the model) goes when this returns.
void run_worker(NuvelWorker::Channel& wake, NuvelWorker::Shared& shared, const NuvelOpen& open,
                std::shared_ptr<void> warm) {
  base::Result<std::shared_ptr<NuvelRunner>> runner = open();
  warm.reset();
  {
    auto s = shared.state.lock();
    if (s.poisoned()) return;
    s->busy_since_ms.reset();
    if (!runner.ok()) {
      s->error = runner.error().message();
      return;
    }
  }
  for (;;) {
    // The wait has no end of its own: only a wake-up or the closed channel ends it.
    std::optional<NuvelWorker::Wake> woken;
    while (!(woken = wake.receive_for(std::chrono::hours(1)))) {
      if (wake.closed()) return;
    }
    NuvelRequest request;
    {
      auto s = shared.state.lock();
      if (s.poisoned()) return;
      if (!s->pending) continue;
      request = std::move(*s->pending);
      s->pending.reset();
      s->busy_since_ms = shared.clock.monotonic_ms();
    }
    const int64_t started = shared.clock.monotonic_ms();
    base::Result<engine::Judgment> out = (*runner)->decide(request.page, request.rule);
    const int64_t took = shared.clock.monotonic_ms() - started;
    auto s = shared.state.lock();
    if (s.poisoned()) return;
    record_outcome(*s, request.generation, std::move(out), took < 0 ? 0 : static_cast<uint64_t>(took));
    if (s->error) return;
  }
}

void worker_thread(std::shared_ptr<NuvelWorker::Channel> wake, std::shared_ptr<NuvelWorker::Shared> shared,
                   NuvelOpen open, std::shared_ptr<void> warm) {
  try {
    run_worker(*wake, *shared, open, std::move(warm));
  } catch (...) {
    // Whatever escaped a load or a run leaves the model in an unknown state: the worker is done.
    auto s = shared->state.lock();
    if (!s.poisoned()) {
      s->busy_since_ms.reset();
      s->error = std::string(kNuvelModelError);
    }
  }
  open = nullptr;
  auto s = shared->state.lock();
  s->thread_ended = true;
}

}  // namespace

int judge_action_rank(engine::JudgeAction action) {
  switch (action) {
    case engine::JudgeAction::kNudge:
      return 1;
    case engine::JudgeAction::kCover:
      return 2;
    case engine::JudgeAction::kLock:
      return 3;
    case engine::JudgeAction::kNone:
    case engine::JudgeAction::kMessage:
      break;
  }
  return 0;
}

bool nuvel_failure_is_the_pages(const base::Error& error) {
  const std::string& code = error.code();
  return code == kRunPromptTooLong || code == kRunTokenizer || code == kRunSession || code == kRunOutput;
}

NuvelWorker::~NuvelWorker() {
  nuvel_worker_reset(*this);
  wake_->close();
}

base::Result<std::unique_ptr<NuvelWorker>> start_nuvel_worker(NuvelOpen open, std::shared_ptr<void> warm,
                                                              const base::Clock& clock) {
  auto wake = std::make_shared<NuvelWorker::Channel>(1);
  auto shared = std::make_shared<NuvelWorker::Shared>(clock);
  // The load counts as busy from the start.
  shared->state.lock()->busy_since_ms = clock.monotonic_ms();
  base::Result<std::thread> thread = base::start_named_thread(
      "selk-nuvel", [wake, shared, open = std::move(open), warm = std::move(warm)]() mutable {
        worker_thread(std::move(wake), std::move(shared), std::move(open), std::move(warm));
      });
  if (!thread.ok()) return model_sentence();
  thread->detach();
  return std::make_unique<NuvelWorker>(std::move(wake), std::move(shared));
}

std::string nuvel_request_page(const engine::JudgeRequest& request) {
  std::string text;
  if (request.change_flags && request.change_flags->typed) {
    for (auto it = request.timeline.rbegin(); it != request.timeline.rend(); ++it) {
      if (it->kind == engine::TimelineKind::kTyped && it->timestamp == request.now) {
        text += it->text;
        text += '\n';
        break;
      }
    }
  }
  if (request.a11y_summary && !base::trim_white_space(*request.a11y_summary).empty()) {
    text += "Visible text: ";
    text += base::first_chars(*request.a11y_summary, kVisibleTextChars);
    text += '\n';
  }
  const std::pair<const char*, const std::optional<std::string>*> facts[] = {
      {"App: ", &request.app}, {"Page: ", &request.title}, {"URL: ", &request.url}};
  for (const auto& [label, value] : facts) {
    if (!*value) continue;
    text += label;
    text += base::first_chars(**value, kFactChars);
    text += '\n';
  }
  return nuvel_clean(text);
}

base::Result<std::optional<engine::Judgment>> nuvel_worker_submit_and_take(
    NuvelWorker& worker, const engine::JudgeRequest& request, bool submit) {
  NuvelWorker::Shared& shared = worker.shared();
  auto s = shared.state.lock();
  if (s.poisoned()) return model_sentence();
  if (s->error) return base::Error(*s->error);
  if (s->busy_since_ms && shared.clock.monotonic_ms() - *s->busy_since_ms > kNuvelBusyLimitMs) {
    return model_sentence();
  }
  if (submit) {
    std::string page = nuvel_request_page(request);
    if (!page.empty()) {
      s->pending = NuvelRequest{std::move(page), request.intention, s->generation};
      // A wake-up already queued is enough: the worker takes the newest pending request.
      if (worker.wake().try_send({}) == base::SendResult::kClosed) {
        s->error = std::string(kNuvelModelError);
        return model_sentence();
      }
    }
  }
  std::optional<base::Result<engine::Judgment>> taken = std::move(s->result);
  s->result.reset();
  if (!taken) return std::optional<engine::Judgment>();
  if (!taken->ok()) return taken->error();
  return std::optional<engine::Judgment>(std::move(**taken));
}

void nuvel_worker_reset(NuvelWorker& worker) {
  auto s = worker.shared().state.lock();
  if (s.poisoned()) return;
  s->generation += 1;
  s->pending.reset();
  s->result.reset();
}

bool nuvel_worker_stalled(NuvelWorker& worker) {
  NuvelWorker::Shared& shared = worker.shared();
  auto s = shared.state.lock();
  if (s.poisoned() || s->error) return true;
  return s->busy_since_ms && shared.clock.monotonic_ms() - *s->busy_since_ms > kNuvelBusyLimitMs;
}

std::pair<uint64_t, std::optional<uint64_t>> nuvel_worker_peek(NuvelWorker& worker) {
  auto s = worker.shared().state.lock();
  if (s.poisoned()) return {0, std::nullopt};
  return {s->completed, s->last_latency_ms};
}

bool nuvel_worker_pending(NuvelWorker& worker) {
  auto s = worker.shared().state.lock();
  return !s.poisoned() && s->result.has_value();
}

}  // namespace selk::vantle
