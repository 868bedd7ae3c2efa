// The decision wire's answer: reading a decision model's reply into a `Decision`, the verdict its
// action answer carries under two probability thresholds, and the texts that go with it (the
// reading for logs, the note stored with a judgment, the message the person sees), with the fixed
// request and the check of the connection test's self-test.
//
// `parse_decider_response` reads whatever a remote service sends: any JSON value gives a Decision
// or one of its two failure texts, never a crash. Every number is taken as a double and a
// non-finite one counts as absent; probabilities and confidences are clamped to 0..1. Token counts
// must be whole and non-negative: 12 and 12.0 count as 12, while 12.5, -1 and values beyond the
// 64-bit range are ignored. The reading and the note are always valid UTF-8 (ill-formed bytes of
// the reply become U+FFFD). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "engine/types.h"
#include "inference/decision.h"

namespace selk::inference {

// Why a decider answer is not acted on.
enum class DoubtKind : uint8_t {
  kUnsure,  // the decider said this screen alone does not settle it
  kWeak,    // its probabilities do not carry its choice
  kUnread,  // there is no usable action answer
};

// Act on none, nudge, cover or lock, or doubt.
struct DeciderVerdict {
  std::variant<engine::JudgeAction, DoubtKind> outcome;

  bool acts() const { return std::holds_alternative<engine::JudgeAction>(outcome); }
  friend bool operator==(const DeciderVerdict&, const DeciderVerdict&) = default;
};

// The thresholds the judge passes to every decider call.
inline constexpr double kNoneThreshold = 0.7;
inline constexpr double kActThreshold = 0.75;

// A reply as a JSON value into a Decision. Fails with "provider error: {text}" when the reply has
// an `error` member (null included; its `message` when that is a string, else the value as compact
// JSON; the text cut to its first 300 characters, each control character a space), and with
// "response has no `answers`" when `answers` is missing or not an object.
[[nodiscard]] base::Result<Decision> parse_decider_response(const base::json::Value& reply);

// The verdict of an action answer: unread without one or for an unknown choice; unsure for
// "unsure"; the choice itself when no option has a probability above 0; weak when a none answer's
// probability is below `none_threshold` or an intervention's summed probabilities are below
// `act_threshold`; otherwise none, or the most probable intervention (ties to the milder).
DeciderVerdict decider_verdict(const std::optional<DecisionAnswer>& action, double none_threshold,
                               double act_threshold);

// "The decision model: answered nudge (nudge 80%, none 15%, cover 5%); breach 62%; content social",
// the label following the doubt kind.
std::string decider_reading(const Decision& decision, std::optional<DoubtKind> doubt);

// The note of a decision for `action`: "{app or The screen}: {phrase}", with " — against the
// guidelines ({action})" for nudge, cover and lock.
std::string decision_message(const engine::JudgeRequest& request, const Decision& decision,
                             engine::JudgeAction action);

// The judgment for `action`: nudge, cover and lock carry the decider's explanation (or a fixed
// sentence) as message; none and message become none with an empty message. The note is
// `decision_message`'s.
engine::Judgment decider_judgment(engine::JudgeAction action, const Decision& decision,
                                  const engine::JudgeRequest& request);

// The phrase of a content slug (exact match), or "something".
std::string_view content_category_phrase(std::string_view slug);

// The connection test's fixed, harmless request: a weather page, no screenshots, no change flags.
engine::JudgeRequest decider_self_test_request();

// Nothing when the decider judged the weather page harmless; else "the decider called a weather
// page a breach ({reading})" or "the decider answered without an `action`".
std::optional<std::string> decider_self_test(const Decision& decision);

}  // namespace selk::inference
