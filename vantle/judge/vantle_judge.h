// The app's judge: what the engine and the monitor ask when the person's guidelines alone do not
// settle a check. It chooses who answers — the on-device models, a remote decision model (the
// decider) reached directly or through the household, the person's own language model as the
// second opinion — keeps the outcome of its latest decision for the monitor's status, and names
// itself with the label the engine writes into every verdict.
//
// The runtime builds a new judge from the settings on every reload and swaps it in whole; callers
// keep the handle that was current when they asked, so a reload never changes a judge in the middle
// of a decision.
//
// A judge is immutable but for its chain outcome (under its own poisonable lock, held only to copy
// or replace it), its language-model verdict memory and the state inside its clients, which lock
// themselves. No lock is held across a model call; two decisions may run at once (the monitor and a
// command), and the last to finish sets the outcome. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/http/http.h"
#include "base/poisonable.h"
#include "base/result.h"
#include "engine/judge.h"
#include "engine/types.h"
#include "inference/byok_config.h"
#include "inference/calls/decider_client.h"
#include "inference/calls/judge_log.h"
#include "inference/calls/llm_verdict_memory.h"
#include "inference/decider_config.h"
#include "vantle/config/vantle_config.h"
#include "vantle/judge/runtime_judge.h"
#include "vantle/nuvel/on_device_judge.h"
#include "vantle/records/chain_outcome.h"

namespace selk::vantle {

enum class JudgeKind : uint8_t {
  kDecider,      // remote judging: a decider client and/or the language-model judge
  kOnDevice,     // the on-device models
  kUnavailable,  // the on-device judge could not be opened; holds why
};

// The person's language model as the judge step asks it: its label and one judgement, which
// writes its own judge-log entry (taking the pending trigger).
class LlmSecondOpinion {
 public:
  virtual ~LlmSecondOpinion() = default;
  virtual std::string label() const = 0;
  [[nodiscard]] virtual base::Result<engine::Judgment> judge(const engine::JudgeRequest& request) = 0;
};

// What the decision step is handed besides the request: the clock of the chain outcome and the
// records it writes to.
struct JudgeContext {
  const base::Clock* clock = &base::SystemClock::instance();
  inference::JudgeRecords* records = nullptr;  // null: the process's
};

inline constexpr std::string_view kDeciderNotConfigured = "the decider is not configured";
inline constexpr std::string_view kNoJudgeConfigured = "no judge is configured";

class VantleJudge final : public RuntimeJudge {
 public:
  // The decider kind.
  VantleJudge(std::shared_ptr<inference::DeciderClient> decider, std::string decider_unavailable,
              std::shared_ptr<LlmSecondOpinion> llm, JudgeContext context);
  // The on-device kind.
  VantleJudge(OnDeviceJudge on_device, JudgeContext context);
  // The unavailable kind, with the on-device failure text.
  VantleJudge(std::string unavailable, JudgeContext context);

  JudgeKind kind() const { return kind_; }
  const std::shared_ptr<inference::DeciderClient>& decider() const { return decider_; }
  const std::string& decider_unavailable() const { return decider_unavailable_; }
  const std::shared_ptr<LlmSecondOpinion>& llm() const { return llm_; }
  OnDeviceJudge* on_device() { return on_device_ ? &*on_device_ : nullptr; }
  const OnDeviceJudge* on_device() const { return on_device_ ? &*on_device_ : nullptr; }
  const std::string& unavailable_text() const { return unavailable_; }
  double none_threshold() const { return inference::kNoneThreshold; }
  double act_threshold() const { return inference::kActThreshold; }
  inference::LlmVerdictMemory& memory() { return memory_; }
  const base::Clock& clock() const { return *context_.clock; }
  inference::JudgeRecords& records() const;

  // The engine's view: the label and the on-device flag; one decision (judge_decide).
  engine::JudgeCapabilities capabilities() const override;
  base::Result<engine::Judgment> judge(const engine::JudgeRequest& request) override;

  // The runtime's view: `judge_ready`, the chain outcome (judge_status_snapshot) and, for the
  // on-device kind with the decision model, its worker; the other kinds have no worker.
  bool ready() override;
  std::optional<ChainOutcome> snapshot() override;
  bool runs_decision_model() override;
  void reset_worker() override;
  bool result_pending() override;
  WorkerCounts worker_counts() override;

 private:
  NuvelWorker* worker() { return on_device_ ? on_device_->worker.get() : nullptr; }

  friend ChainOutcome judge_status_snapshot(VantleJudge& judge);
  friend void record_chain_outcome(VantleJudge& judge, bool answered, std::string by, std::string route,
                                   std::optional<std::string> error, std::optional<std::string> code);

  const JudgeKind kind_;
  const JudgeContext context_;
  std::optional<OnDeviceJudge> on_device_;
  const std::string unavailable_;
  const std::shared_ptr<inference::DeciderClient> decider_;
  const std::string decider_unavailable_;
  const std::shared_ptr<LlmSecondOpinion> llm_;
  inference::LlmVerdictMemory memory_{inference::kLlmHoldMs};
  base::PoisonableCell<ChainOutcome> outcome_;
};

// What a judge is built with besides the settings; tests give fakes.
struct JudgeServices {
  JudgeContext context;
  // The decider clients' and the language-model judge's transport (null: the system's).
  std::shared_ptr<base::http::Transport> transport;
  OnDeviceSetup on_device;
  // The language-model judge for usable settings (null: the person's own provider).
  std::function<base::Result<std::shared_ptr<LlmSecondOpinion>>(const inference::ByokConfig& settings)>
      new_llm;
};

// The judge for these settings and the app-data folder. Never fails: a part that cannot be built
// becomes the unavailable kind, a missing client with its reason, or no language-model judge.
std::shared_ptr<VantleJudge> build_judge(const VantleConfig& config, const std::string& data_dir,
                                         const JudgeServices& services = {});

// The decider kind with these clients; without a client, "the decider is not configured". With
// neither it is the runtime's placeholder judge.
std::shared_ptr<VantleJudge> judge_with_decider(std::shared_ptr<inference::DeciderClient> decider,
                                                std::shared_ptr<LlmSecondOpinion> llm,
                                                JudgeContext context = {});

// The decider settings of relayed calls: the settings' own, without a key, when the household
// delivered the decider; otherwise the household's own model ("selk", "sorvane-1.1-decision") with
// the settings' screenshot switch.
inference::DeciderConfig effective_decider_config(const VantleConfig& config);

// The seat decider calls go through: for the on-device provider only while the household has not
// delivered the decider; for every other provider whenever there is a seat.
std::optional<SeatCredential> relay_seat_for_decider(const VantleConfig& config);

// "{decider}+{language model}", either alone, or "none"; "local:adaptive", "local:images" or
// "local:unavailable" with the on-device flag.
engine::JudgeCapabilities judge_label(const VantleJudge& judge);

// A copy of the last chain outcome (the initial one when its lock is poisoned).
ChainOutcome judge_status_snapshot(VantleJudge& judge);
// Replaces the outcome, stamped now (nothing when its lock is poisoned). Only the decision step.
void record_chain_outcome(VantleJudge& judge, bool answered, std::string by, std::string route,
                          std::optional<std::string> error = std::nullopt,
                          std::optional<std::string> code = std::nullopt);

// Whether the judge can judge now: a decider with a client or a language-model judge; the image
// classifier alone; the decision model unless its worker stalled; never the unavailable kind.
bool judge_ready(VantleJudge& judge);

// ---- The decision step (judge_step.cc) --------------------------------------------------------

// One decision: by the kind, the on-device models, the decider, the language-model judge when the
// decider fails, is missing or doubts; a fresh language-model verdict replayed for 20 s instead of
// asking again. Every decision leaves exactly one chain outcome; model failures come back as
// error texts with the outcome's code word as the error's code.
[[nodiscard]] base::Result<engine::Judgment> judge_decide(VantleJudge& judge,
                                                          const engine::JudgeRequest& request);

// The on-device dispatch: the judgment and its route ("image", "image + text", "text", "checking
// text"), or the failure text.
struct RoutedJudgment {
  engine::Judgment judgment;
  std::string route;
};
[[nodiscard]] base::Result<RoutedJudgment> on_device_decide(OnDeviceJudge& judge,
                                                            const engine::JudgeRequest& request);

}  // namespace selk::vantle
