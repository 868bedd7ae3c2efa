// Every word the language-model judge writes to the person's own model: the system prompt in its
// two answer styles (a JSON verdict, or one call of an action tool), the text of one check, the
// written timeline of earlier notes, the "Since your last reply" block of a conversation, the
// bookkeeping of that conversation, and the plain-text preview the settings screen shows.
//
// Screen content from outside (the fact lines, the screen text, the hand-over text, timeline
// texts) goes only into the check text and the timeline, never into the system prompt, whose only
// free text is the person's own guideline.
//
// Builders are pure and never fail; `events_since_last_reply` and `store_chat_turn` change the
// `ChatMemory` they are given, and the judge calls them under that memory's lock.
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

namespace selk::inference {

// One action tool; its name is also the verdict action.
struct LlmAction {
  std::string_view name;
  std::string_view description;
};

// message, nudge, cover, lock; without message when `allow_message` is false.
std::vector<LlmAction> llm_actions(bool allow_message);

// The prompts' firmness: exactly "gentle" or exactly "strict" (untrimmed, case-sensitive), else firm.
// The decider's wire has its own, trimming rule.
engine::Strictness llm_firmness(const std::optional<std::string>& strictness);

// One stored exchange of a conversation.
struct ChatTurn {
  std::vector<std::string> call_ids;
  base::json::Value user_content;
  base::json::Value assistant_message;

  friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

// The conversation of one language-model judge (kept under its lock).
struct ChatMemory {
  std::optional<uint64_t> last_seen_seq;  // the highest timeline seq already reported
  std::vector<ChatTurn> turns;            // oldest first

  friend bool operator==(const ChatMemory&, const ChatMemory&) = default;
};

std::string json_system_prompt(bool screenshots, std::string_view intention,
                               const std::optional<std::string>& strictness, bool chat, bool allow_message);
std::string tools_system_prompt(bool screenshots, std::string_view intention,
                                const std::optional<std::string>& strictness, bool chat, bool allow_message);

// The screen text as the model sees it: "#stats" lines dropped, a "#offscreen" line replaced by
// "— further down the page, not on screen —", carriage returns before line feeds removed.
std::string llm_screen_text(std::string_view text);

// The message of one check: the clock, the fact lines, the hand-over, what changed, a blank line
// and the screenshot line (no final line feed).
std::string llm_check_text(const engine::JudgeRequest& request, size_t screenshots);

// "Timeline (UTC):" and one "[HH:MM:SS] text" line per entry, oldest first.
std::string llm_timeline_text(std::span<const engine::TimelineEntry> timeline);

// The check text, after a "Since your last reply:" block when there are events.
std::string llm_chat_check_text(const engine::JudgeRequest& request, size_t screenshots,
                                std::span<const engine::TimelineEntry> events);

// The request's timeline entries above the memory's mark (none before the first mark), and then the
// mark moved to the highest seq of a non-empty timeline. A timeline whose highest seq is below the
// mark was restarted (a new engine numbers from 0 again): all of its entries are events, and the mark
// becomes its highest seq.
std::vector<engine::TimelineEntry> events_since_last_reply(ChatMemory& memory,
                                                           const engine::JudgeRequest& request);

// Appends the turn; when the turns reach `max_turns` (0 counts as 1) only the newest `keep_turns`
// stay (0 counts as 1, more than max counts as max).
void store_chat_turn(ChatMemory& memory, ChatTurn turn, uint8_t max_turns, uint8_t keep_turns);

// The preview of the prompts for the settings screen, with a sample check.
std::string render_prompt_preview(std::string_view intention, const std::optional<std::string>& strictness,
                                  bool tools, bool chat, int64_t now_ms, bool allow_message);

// The message parameter's description, shared by the tool schema and the preview.
inline constexpr std::string_view kMessageParameterDescription =
    "What your partner reads on the screen: one specific sentence, written to them, saying what you saw and "
    "which "
    "guideline it goes against.";

}  // namespace selk::inference
