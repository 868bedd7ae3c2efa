// The decision wire's request: what the judge asks a decision model ("decider") about one check.
// One JSON document of the model id, a `state` object describing what is on screen and what the
// product recently did, the fixed `questions`, and (for every provider but OpenRouter) `x_sorvane`
// asking for explanations and carrying the screenshots.
//
// Screen content from outside (foreground facts, screen text, typed text, timeline texts) goes only
// into `state`; `questions` is fixed text chosen by the firmness alone, so a screen that holds
// instructions cannot change what is asked.
//
// Every JSON object is a value, so its members are written in bytewise order at every level, which
// is the wire's member order. Building cannot fail on any input. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/pact.h"
#include "engine/types.h"
#include "inference/decider_config.h"

namespace selk::inference {

// One screenshot as the caller prepared it: named "screen_1", "screen_2", ... and given as
// "data:image/jpeg;base64,..." data.
struct DeciderScreenshot {
  std::string name;
  std::string data_url;

  friend bool operator==(const DeciderScreenshot&, const DeciderScreenshot&) = default;
};

inline constexpr size_t kMaxDeciderScreenshots = 8;
inline constexpr size_t kScreenTextBudget = 6000;
inline constexpr uint64_t kMaxSoftTokens = 560;

// The screen text prepared for the request.
struct ScreenTextDigest {
  std::vector<std::string> visible;
  std::vector<std::string> offscreen;  // further down the page, not visible now
  bool truncated = false;

  friend bool operator==(const ScreenTextDigest&, const ScreenTextDigest&) = default;
};

// The content categories the decider picks from, in their own order.
struct ContentCategory {
  std::string_view slug;
  std::string_view description;  // sent as the criterion
  std::string_view phrase;       // used in notes
};
std::span<const ContentCategory> content_categories();

// The decider's firmness: the trimmed strictness when it is exactly "gentle" or "strict", else firm
// (so "Strict" is firm). The language-model prompts have their own, untrimmed rule.
engine::Strictness decider_firmness(const std::optional<std::string>& strictness);

// The request body for `config`'s provider: at most the first 8 screenshots are used.
base::json::Value build_decider_request(const DeciderConfig& config, const engine::JudgeRequest& request,
                                        std::span<const DeciderScreenshot> screenshots);

// The `state` object, naming the screenshots used.
base::json::Value decider_state_json(const engine::JudgeRequest& request,
                                     std::span<const std::string> screenshot_names);

// The `questions` object; byte for byte the same for every request of one firmness.
base::json::Value decider_questions_json(engine::Strictness firmness);

// The screen text's lines, cleaned and de-duplicated (by their full lower-case form), within
// `budget` characters shared by the visible and the off-screen lines. "#stats" lines are dropped
// (one whose `truncated` is true marks the digest truncated); a "#offscreen" line sends the lines
// after it to `offscreen`. Lines have their white-space runs collapsed to single blanks and are
// dropped below 2 characters; the line that overflows the budget is cut to what is left plus "…"
// when more than 15 characters are left, and reading stops with `truncated` set. Output lines are
// valid UTF-8 (ill-formed bytes become U+FFFD).
ScreenTextDigest digest_screen_text(std::string_view text, size_t budget);

// A statistics line ("#stats nodes=42 truncated=1 ..."), trimmed, as an object: each word is
// name=value; a value of ASCII digits (an optional "+" first) within the unsigned 64-bit range is a
// number, under `truncated` a boolean (not zero); any other value stays a string; a later name
// replaces an earlier one. Nothing when the line does not begin with "#stats" or a word lacks "=".
std::optional<base::json::Value> parse_stats_line(std::string_view line);

}  // namespace selk::inference
