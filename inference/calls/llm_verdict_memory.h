// The language-model verdict memory: lets the last language-model verdict stand for a short time
// while the screen does not change, and a quiet verdict stand while the same window stays open
// after its content cleared. One per language-model judge, never process-wide.
//
// Keys: the surface key hashes a request's application, window title and address; the screen key
// the same three and the screen text. Each text goes in with whether it is present and its length,
// so an absent text differs from an empty one and ("ab", "c") from ("a", "bc"). SipHash-1-3 with a
// zero key; only equality matters.
//
// Times are the requests' own (`JudgeRequest::now`); a difference is taken only when the request is
// not earlier than the remembered time, so no hand-made time can overflow it. When the memory's lock
// is unusable because a holder failed, remembering does nothing and recalling gives nothing.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "base/poisonable.h"
#include "engine/types.h"

namespace selk::inference {

inline constexpr uint64_t kLlmHoldMs = 20'000;

uint64_t surface_key(const engine::JudgeRequest& request);
uint64_t screen_key(const engine::JudgeRequest& request);

enum class VerdictMatch : uint8_t {
  kSameScreen,      // the remembered verdict, for the same screen
  kSurfaceCleared,  // a quiet verdict, for the same window after a quiet one
};

struct RecalledVerdict {
  engine::Judgment judgment;
  VerdictMatch match = VerdictMatch::kSameScreen;

  friend bool operator==(const RecalledVerdict&, const RecalledVerdict&) = default;
};

class LlmVerdictMemory {
 public:
  explicit LlmVerdictMemory(uint64_t hold_ms = kLlmHoldMs) : hold_ms_(hold_ms) {}
  LlmVerdictMemory(const LlmVerdictMemory&) = delete;
  LlmVerdictMemory& operator=(const LlmVerdictMemory&) = delete;

  uint64_t hold_ms() const { return hold_ms_; }

  // Marks the lock as a failing holder would; for tests.
  void poison_lock_for_test() { state_.poison_for_test(); }

 private:
  friend void remember_llm_verdict(LlmVerdictMemory&, const engine::JudgeRequest&, const engine::Judgment&);
  friend std::optional<RecalledVerdict> recall_llm_verdict(LlmVerdictMemory&, const engine::JudgeRequest&);

  struct Last {
    uint64_t screen = 0;
    int64_t at_ms = 0;
    engine::Judgment judgment;
  };
  struct Quiet {
    uint64_t surface = 0;
    int64_t at_ms = 0;
  };

  struct State {
    std::optional<Last> last;
    std::optional<Quiet> quiet;  // present only after a none verdict
  };

  const uint64_t hold_ms_;
  base::PoisonableCell<State> state_;
};

// Keeps `judgment` for the request's screen and time; after a none verdict also the surface and
// time, after any other the surface is forgotten.
void remember_llm_verdict(LlmVerdictMemory& memory, const engine::JudgeRequest& request,
                          const engine::Judgment& judgment);

// The remembered verdict when the screen key matches and 0 <= request time - remembered time <
// hold; else a quiet verdict (empty message and note) when the surface of a remembered none verdict
// matches within the same window; else nothing.
std::optional<RecalledVerdict> recall_llm_verdict(LlmVerdictMemory& memory,
                                                  const engine::JudgeRequest& request);

}  // namespace selk::inference
