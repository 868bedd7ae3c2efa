#include "inference/calls/llm_verdict_memory.h"

#include <string>

#include "base/crypto/siphash.h"

namespace selk::inference {
namespace {

void add_text(std::string& out, const std::optional<std::string>& text) {
  out.push_back(text ? '\1' : '\0');
  const uint64_t size = text ? text->size() : 0;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
  if (text) out += *text;
}

uint64_t key_of(std::initializer_list<const std::optional<std::string>*> texts) {
  std::string bytes;
  for (const auto* text : texts) add_text(bytes, *text);
  return base::siphash13(base::SipHashKey{}, base::as_bytes(bytes));
}

// `now` lies in [at, at + hold).
bool within(int64_t now, int64_t at, uint64_t hold_ms) {
  if (now < at) return false;
  return static_cast<uint64_t>(now) - static_cast<uint64_t>(at) < hold_ms;
}

}  // namespace

uint64_t surface_key(const engine::JudgeRequest& request) {
  return key_of({&request.app, &request.title, &request.url});
}

uint64_t screen_key(const engine::JudgeRequest& request) {
  return key_of({&request.app, &request.title, &request.url, &request.a11y_summary});
}

void remember_llm_verdict(LlmVerdictMemory& memory, const engine::JudgeRequest& request,
                          const engine::Judgment& judgment) {
  const uint64_t screen = screen_key(request);
  const uint64_t surface = surface_key(request);
  auto state = memory.state_.lock();
  if (state.poisoned()) return;
  state->last = LlmVerdictMemory::Last{screen, request.now, judgment};
  if (judgment.action == engine::JudgeAction::kNone) {
    state->quiet = LlmVerdictMemory::Quiet{surface, request.now};
  } else {
    state->quiet.reset();
  }
}

std::optional<RecalledVerdict> recall_llm_verdict(LlmVerdictMemory& memory,
                                                  const engine::JudgeRequest& request) {
  const uint64_t screen = screen_key(request);
  const uint64_t surface = surface_key(request);
  auto state = memory.state_.lock();
  if (state.poisoned()) return std::nullopt;
  const auto& last = state->last;
  const auto& quiet = state->quiet;
  if (last && last->screen == screen && within(request.now, last->at_ms, memory.hold_ms_)) {
    return RecalledVerdict{last->judgment, VerdictMatch::kSameScreen};
  }
  if (quiet && quiet->surface == surface && within(request.now, quiet->at_ms, memory.hold_ms_)) {
    return RecalledVerdict{engine::Judgment{}, VerdictMatch::kSurfaceCleared};
  }
  return std::nullopt;
}

}  // namespace selk::inference
