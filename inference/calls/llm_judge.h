// The person's own language model as a judge: the client built from their settings, one
// judgement (pause check, screenshots, body, the exchange, the answer read, the message
// permission, the conversation kept, the call recorded), and the exchange itself with the
// dialect's headers, its status rules and the retry without reasoning options.
//
// Transport: every request has an overall limit of 90 seconds; TLS is always verified; redirects
// stay within one origin. The key and the screenshots go only over https, or plain http to this
// PC (the local model servers' defaults): anything else is refused before a byte is sent, and the
// judgement fails with "network error: plain HTTP is refused: {url}".
//
// Threads: `judge_with_llm` may run on several threads at once on one judge. The pause and the
// conversation each have their own lock, held only to read or update them, never across encoding
// or the network; when a lock is poisoned the pause is neither checked nor set, and the
// conversation is neither replayed nor extended. `reasoning_rejected` is an atomic flag. The judge
// log and the statistics have their own locks (judge_log.h).
//
// Texts from outside (body excerpts, provider messages) are cut by characters and kept valid UTF-8.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/http/http.h"
#include "base/json.h"
#include "base/poisonable.h"
#include "base/result.h"
#include "engine/types.h"
#include "inference/byok_config.h"
#include "inference/calls/judge_log.h"
#include "inference/calls/llm_prompt.h"
#include "inference/calls/llm_reply.h"

namespace selk::inference {

inline constexpr int64_t kLlmTimeoutMs = 90'000;
inline constexpr size_t kRateLimitDetailChars = 160;
inline constexpr size_t kStatusDetailChars = 240;

// What a judge is built on; tests hand in fakes.
struct LlmJudgeOptions {
  std::shared_ptr<base::http::Transport> transport;  // null: the system's
  const base::Clock* clock = nullptr;                // null: the system clock
  JudgeRecords* records = nullptr;                   // null: the process's records
};

// One successful exchange: the reply, its usage, and the milliseconds from just before the first
// post until the answer had arrived and parsed (a second post included).
struct LlmExchange {
  LlmReply reply;
  Usage usage;
  uint64_t latency_ms = 0;
};

class LlmJudge {
 public:
  // Use `new_llm_judge`, which checks the settings first.
  LlmJudge(ByokConfig settings, const LlmJudgeOptions& options);
  LlmJudge(const LlmJudge&) = delete;
  LlmJudge& operator=(const LlmJudge&) = delete;

  const ByokConfig& settings() const { return settings_; }
  const base::Clock& clock() const { return clock_; }
  JudgeRecords& records() const { return records_; }
  const base::http::Client& http() const { return http_; }

  // Starts the conversation over (the statistics reset does this); the mark of reported events
  // goes with it.
  void clear_chat_memory();
  // A copy of the conversation; empty when its lock is poisoned.
  ChatMemory chat_memory_snapshot();

  // Whether the provider refused the reasoning members once; from then on they are left out.
  bool reasoning_rejected() const { return reasoning_rejected_.load(); }
  void set_reasoning_rejected() { reasoning_rejected_.store(true); }

  // Judgements are refused until `seconds` from now (replacing any earlier pause).
  void pause_for(uint64_t seconds);
  // The whole seconds left (at least 1) while a pause is in the future; none otherwise.
  std::optional<uint64_t> pause_seconds_left();

  // The conversation, under its lock (judge_with_llm's steps).
  base::PoisonableCell<ChatMemory>& memory() { return memory_; }

  // Marks both locks as a failing holder would; for tests.
  void poison_locks_for_test() {
    pause_.poison_for_test();
    memory_.poison_for_test();
  }

 private:
  const ByokConfig settings_;
  const base::Clock& clock_;
  JudgeRecords& records_;
  const base::http::Client http_;
  std::atomic<bool> reasoning_rejected_{false};
  base::PoisonableCell<std::optional<int64_t>> pause_;  // monotonic ms; only ever replaced
  base::PoisonableCell<ChatMemory> memory_;
};

// The judge for `settings`, or the first fault `llm_config_error` finds (then nothing is built).
[[nodiscard]] base::Result<std::shared_ptr<LlmJudge>> new_llm_judge(ByokConfig settings,
                                                                    const LlmJudgeOptions& options = {});

// "byok:{provider}:{model}:{json|tools}:think-{off|low|medium|high}:{timeline|chat}", provider and
// model as stored.
std::string llm_judge_label(const ByokConfig& settings);
inline std::string llm_judge_label(const LlmJudge& judge) { return llm_judge_label(judge.settings()); }

// One judgement. Fails without logging or counting while paused ("provider rate-limited; next
// judgement in {n}s") or when a frame does not encode; every later failure is recorded in the
// statistics and the judge log and returned as its text.
[[nodiscard]] base::Result<engine::Judgment> judge_with_llm(LlmJudge& judge,
                                                            const engine::JudgeRequest& request);

// Posts `body`; when the provider refuses the reasoning members ("HTTP 4..." naming them, or
// reasoning or thinking), marks the judge and posts once more without them. Reads the usage and the
// reply with the dialect's readers.
[[nodiscard]] base::Result<LlmExchange> send_llm_request(LlmJudge& judge, base::json::Value body);

// One exchange, no retry: the answer as JSON, or "network error: …", "read response: …", "provider
// returned non-JSON: …", and for an error status "HTTP {status}: the provider is rate-limiting or
// overloaded; pausing judgements for {s}s[ ({detail})]" (the pause set), "HTTP {status}: provider
// error: …", "HTTP {status} from provider[: {detail}]".
[[nodiscard]] base::Result<base::json::Value> post_llm_request(LlmJudge& judge,
                                                               const base::json::Value& body);

// The message the model may not show: none instead of message, the text kept as the note when the
// model wrote no note of its own.
engine::Judgment withhold_message(engine::Judgment judgment);

}  // namespace selk::inference
