// A decision model's reply as text: parsed with the JSON layer, then read, judged, read out and
// noted; and the same bytes as screen text for the digest and as a statistics line. Nothing may
// crash, and every text that leaves is valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "base/utf8.h"
#include "inference/calls/decider_answer.h"
#include "inference/calls/decider_request.h"

using namespace selk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = base::json::parse(text); value.ok()) {
    auto decision = inference::parse_decider_response(*value);
    if (decision.ok()) {
      auto verdict =
          inference::decider_verdict(decision->action, inference::kNoneThreshold, inference::kActThreshold);
      std::optional<inference::DoubtKind> doubt;
      if (!verdict.acts()) doubt = std::get<inference::DoubtKind>(verdict.outcome);
      if (!base::is_valid_utf8(inference::decider_reading(*decision, doubt))) std::abort();
      engine::JudgeRequest request;
      request.app = std::string(text.substr(0, 80));
      for (auto action : {engine::JudgeAction::kNone, engine::JudgeAction::kLock}) {
        if (!base::is_valid_utf8(inference::decider_judgment(action, *decision, request).note)) std::abort();
      }
      (void)base::json::to_compact_text(inference::decision_to_value(*decision));
      (void)inference::decider_self_test(*decision);
    } else if (!base::is_valid_utf8(decision.error().message())) {
      std::abort();
    }
  }
  inference::ScreenTextDigest digest = inference::digest_screen_text(text, 64);
  for (const auto& line : digest.visible) {
    if (!base::is_valid_utf8(line)) std::abort();
  }
  (void)inference::parse_stats_line(text);
  engine::JudgeRequest request;
  request.a11y_summary = std::string(text);
  request.strictness = std::string(text.substr(0, 8));
  (void)base::json::to_compact_text(inference::decider_state_json(request, {}));
  return 0;
}
