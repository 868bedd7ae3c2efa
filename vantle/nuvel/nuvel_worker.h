// The on-device decision model's worker: the thread "selk-nuvel" that loads the model and runs one
// page at a time, so that the monitor never waits for a model run. The judge hands it the newest
// page (replacing one that has not started) and takes whatever result has finished since; a
// generation counter drops results that belong to a screen that has since changed.
//
// A failure that belongs to one page (a prompt too long for the model's context, a text the
// tokenizer refuses, a run or output failure for that input) becomes that page's result: the next
// take hands it out once, it counts in `completed`, and the worker goes on. Only failures that make
// the model unusable end the worker for good: the load failing, the files changed since the load,
// the embedding table unreadable, the wake-up channel closed, a failure escaping a run. Those are
// kept as `error`, returned by every later submit, and make the worker stalled.
//
// Locks: the state's own (poisonable), never held during a load or a run; the run holds the model's
// lock instead. Every function here may be called from any thread. Dropping a `NuvelWorker` resets
// it and closes the channel: the thread finishes a run in progress (its result dropped as old),
// sees the closed channel at its next wait and ends, releasing the model. Nothing joins it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/channel.h"
#include "base/clock.h"
#include "base/poisonable.h"
#include "base/result.h"
#include "engine/types.h"

namespace selk::vantle {

// A loaded decision model as the worker uses it, on the worker's thread only.
class NuvelRunner {
 public:
  virtual ~NuvelRunner() = default;
  // One decision for the page under the rule: the judgment, or the run's sentence with the run's
  // code word (decision_model.h), which tells a page's fault from the model's.
  [[nodiscard]] virtual base::Result<engine::Judgment> decide(std::string_view page,
                                                              std::string_view rule) = 0;
};
// Loads the model; blocking, may take minutes. Called once, on the worker's thread.
using NuvelOpen = std::function<base::Result<std::shared_ptr<NuvelRunner>>()>;

struct NuvelRequest {
  std::string page;
  std::string rule;
  uint64_t generation = 0;
};

struct NuvelWorkerState {
  std::optional<uint64_t> last_latency_ms;
  std::optional<NuvelRequest> pending;
  // The finished result waiting to be taken: a judgment, or the failure of its one page.
  std::optional<base::Result<engine::Judgment>> result;
  std::optional<std::string> error;      // once set, the worker has failed for good
  std::optional<int64_t> busy_since_ms;  // monotonic; set while loading or running
  uint64_t generation = 0;               // bumped by every reset
  uint64_t completed = 0;                // finished runs, results and failures alike
  bool thread_ended = false;             // the thread has returned (tests wait for it)
};

// The busy time after which a check gets the model sentence instead of nothing.
inline constexpr int64_t kNuvelBusyLimitMs = 60'000;

// The sending end of the worker's one-slot wake-up channel and the shared state.
class NuvelWorker {
 public:
  struct Shared {
    explicit Shared(const base::Clock& c) : clock(c) {}
    const base::Clock& clock;
    base::PoisonableCell<NuvelWorkerState> state;
  };
  struct Wake {};
  using Channel = base::Channel<Wake>;

  NuvelWorker(std::shared_ptr<Channel> wake, std::shared_ptr<Shared> shared)
      : wake_(std::move(wake)), shared_(std::move(shared)) {}
  NuvelWorker(const NuvelWorker&) = delete;
  NuvelWorker& operator=(const NuvelWorker&) = delete;
  // Resets, then closes the channel.
  ~NuvelWorker();

  Channel& wake() const { return *wake_; }
  Shared& shared() const { return *shared_; }
  // For tests: a handle on the state that outlives the worker.
  std::shared_ptr<Shared> shared_handle() const { return shared_; }

 private:
  std::shared_ptr<Channel> wake_;
  std::shared_ptr<Shared> shared_;
};

// Starts "selk-nuvel": it calls `open`, lets go of `warm` (a model handle kept alive only until the
// worker's own load has found it), then runs requests as they come. Fails with the model sentence
// when the thread cannot be started. `clock` must outlive the thread.
[[nodiscard]] base::Result<std::unique_ptr<NuvelWorker>> start_nuvel_worker(NuvelOpen open,
                                                                            std::shared_ptr<void> warm,
                                                                            const base::Clock& clock);

// The page text of a request: the typed text of this check (with the typed flag, the newest typed
// timeline entry at the request's time), "Visible text: " and the first 2,400 characters of a
// screen text that is not blank, then "App: ", "Page: " and "URL: " lines of at most 180
// characters; every line ends in a line feed; "<" and ">" become "‹" and "›". Empty when the
// request has none of these.
std::string nuvel_request_page(const engine::JudgeRequest& request);

// The kept failure, else the model sentence after 60 s busy; else, when `submit` and the page text
// is not empty, the page becomes the pending request (replacing one not started) with one wake-up
// offered; then the waiting result, taken (nothing: no run finished since the last take). A closed
// channel found by a submit ends the worker with the model sentence.
[[nodiscard]] base::Result<std::optional<engine::Judgment>> nuvel_worker_submit_and_take(
    NuvelWorker& worker, const engine::JudgeRequest& request, bool submit);
// A new generation; the pending request and the waiting result are dropped. A run in progress
// still counts in `completed`, its result dropped.
void nuvel_worker_reset(NuvelWorker& worker);
// Poisoned, failed for good, or busy for more than 60 s.
bool nuvel_worker_stalled(NuvelWorker& worker);
// (`completed`, `last_latency_ms`); (0, none) when poisoned.
std::pair<uint64_t, std::optional<uint64_t>> nuvel_worker_peek(NuvelWorker& worker);
// A result is waiting to be taken.
bool nuvel_worker_pending(NuvelWorker& worker);

// The strength of an action when two answers compete: none and message 0, nudge 1, cover 2, lock 3.
int judge_action_rank(engine::JudgeAction action);

// Whether a run's failure belongs to its page alone (the worker goes on) rather than to the model.
bool nuvel_failure_is_the_pages(const base::Error& error);

}  // namespace selk::vantle
