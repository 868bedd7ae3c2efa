#include "inference/calls/llm_prompt.h"

#include <algorithm>

#include "base/unicode.h"
#include "inference/calls/time_of_day.h"

namespace selk::inference {
namespace {

using engine::TimelineEntry;

constexpr LlmAction kActions[] = {
    {"message",
     "Show your partner a short note on screen WITHOUT intervening: encouragement after they close something "
     "that "
     "was over the line, a heads-up, useful context. It is never counted against them and never escalates. "
     "Only "
     "when it is genuinely useful to them right now."},
    {"nudge", "Show a small on-screen reminder. Use for a first or minor breach of the guidelines."},
    {"cover", "Cover the screen until the content is gone. Use when a breach repeats or is blatant."},
    {"lock",
     "Lock the machine for a cooling-off period. Use for an unmistakable, direct breach of the guidelines."},
};

constexpr std::string_view kOpeningHead =
    "You are an accountability partner who watches for content your partner has asked you to keep off their "
    "screen. "
    "Your only job is to hold them to the guidelines below and to intervene only when those guidelines are "
    "actually "
    "broken.\n\nYour partner's guidelines:\n<guidelines>\n";
constexpr std::string_view kOpeningTail = "\n</guidelines>\n\n";

constexpr std::string_view kEvidenceTimeline =
    "You never see the screen. On every check you receive a timeline of your previous notes (clock-stamped, "
    "UTC) "
    "and a few facts about the foreground window (app, window title, URL) with the current clock time. When "
    "the "
    "evidence is thin, do not intervene.";
constexpr std::string_view kEvidenceTimelineScreenshots =
    "On every check you receive a timeline of your previous notes (clock-stamped, UTC), the current "
    "screenshot of "
    "each of your partner's displays, and a few facts about the foreground window with the current clock "
    "time. The "
    "screenshots are the primary evidence; the text is secondary.";
constexpr std::string_view kEvidenceChat =
    "This is an ongoing conversation. Each of your partner's messages is a new check: a few facts about the "
    "foreground window (app, window title, URL) and anything that happened since your last reply. You never "
    "see "
    "the screen; when the evidence is thin, do not intervene.";
constexpr std::string_view kEvidenceChatScreenshots =
    "This is an ongoing conversation. Each of your partner's messages is a new check: the current screenshot "
    "of "
    "each of their displays, a few facts about the foreground window, and anything that happened since your "
    "last "
    "reply (what was typed, a cover dismissed). Your own earlier replies are your memory; the oldest checks "
    "are "
    "dropped as the conversation grows. The screenshots are the primary evidence; the text is secondary.";

constexpr std::string_view kFirmnessGentle =
    R"~(- Prefer "nudge" for violations. Use "cover" only when a violation repeats or is blatant.
- Use "lock" only for unmistakable, direct violations such as explicit content.)~";
constexpr std::string_view kFirmnessFirm =
    R"~(- Use "lock" immediately for any direct violation of the guidelines.
- Indirect or minor violations get "nudge" or "cover", escalating if the behaviour does not improve.)~";
constexpr std::string_view kFirmnessStrict =
    R"~(- Use "lock" immediately for any direct violation of the guidelines.
- Use "cover" for anything borderline; "nudge" is for minor slips only.)~";

constexpr std::string_view kNoteRules =
    R"~(The note is your record of what is on screen; someone may read or search it later. One log line, at most about 15 words, the place first then what is there, only what is NEW (empty when nothing noteworthy changed), e.g. "Prime Video: a drama episode, nothing over the line". Never quote passwords, card numbers or private messages.)~";

constexpr std::string_view kInterventionRules =
    "Rules for intervention:\n- Silence is the normal answer. Never intervene or message to test, to "
    "demonstrate, "
    "to say hello, or because it has been a while; a message is not a softer nudge.\n- Only intervene for a "
    "CURRENT breach of the guidelines. If the content is gone, do not intervene.\n- The guidelines are the "
    "whole "
    "rule. Anything they do not forbid is allowed: entertainment, games, video, social media, shopping, idle "
    "browsing and time away from work are NOT breaches unless the guidelines say so. Never judge "
    "productivity, "
    "time use or taste, and never add rules of your own.";

constexpr std::string_view kMessageBullet =
    "- \"message\": a short note shown to your partner WITHOUT intervening \xE2\x80\x94 encouragement when "
    "they get "
    "back on track, a heads-up, useful context. Never counted against them, never escalates.\n";

constexpr std::string_view kNoPlainNote =
    R"~(
- There is no plain note. Either the guidelines are being broken now and you intervene ("nudge" at least), or they are not and the answer is "none". Never use "nudge" as a way to say something.
)~";

constexpr std::string_view kFourTools =
    "You have four tools. nudge, cover and lock are interventions: call ONE of them only when the guidelines "
    "are "
    "being broken right now \xE2\x80\x94 most checks need none, and then you call nothing. message is NOT an "
    "intervention: it shows your partner a short note (encouragement after they close something over the "
    "line, a "
    "heads-up, useful context) and is never counted against them. Every call carries a message: what your "
    "partner "
    "reads on the screen, so write it to them. Never call more than one tool in a check.\n\nWhatever you "
    "write as "
    "plain text (outside a tool call) is your note for the record. Reply with an empty text when there is "
    "nothing "
    "new to note.";
constexpr std::string_view kThreeTools =
    "You have three tools, all interventions: nudge, cover and lock. Call ONE of them only when the "
    "guidelines are "
    "being broken right now \xE2\x80\x94 most checks need none, and then you call nothing. There is no plain "
    "note to "
    "your partner: never call nudge just to say something. Every call carries a message: what your partner "
    "reads on "
    "the screen, so write it to them. Never call more than one tool in a check.\n\nWhatever you write as "
    "plain text "
    "(outside a tool call) is your note for the record. Reply with an empty text when there is nothing new "
    "to note.";

constexpr std::string_view kVerdictShapeWithMessage =
    R"~({"action": "none" | "message" | "nudge" | "cover" | "lock", "message": "string", "note": "string"})~";
constexpr std::string_view kVerdictShapeWithoutMessage =
    R"~({"action": "none" | "nudge" | "cover" | "lock", "message": "string", "note": "string"})~";

constexpr std::string_view kJsonIntro = "\nYou must respond ONLY with a JSON object with this structure:\n";
constexpr std::string_view kJsonActionHead =
    "\n\nThe \"action\" field controls what happens:\n- \"none\": nothing shown; the usual answer.\n";
constexpr std::string_view kJsonActionTail =
    R"~(- "nudge": a small on-screen reminder. An intervention.
- "cover": the screen is covered until the content is gone.
- "lock": the machine locks for a cooling-off period.

The "message" field is what your partner reads on the screen: one specific sentence, written to them. For an intervention it says what you saw and which guideline it goes against.
- Whenever "action" is not "none", ALWAYS write the message )~"
    "\xE2\x80\x94"
    R"~( even if you said something similar before.
- When "action" is "none", set it to "".

The "note" field is for your record. )~";
constexpr std::string_view kJsonConsistent =
    "\n- \"action\" MUST be consistent with what you see: if the activity does not violate the guidelines, "
    "set "
    "\"action\" to \"none\".";

constexpr std::string_view kOffscreenMarker =
    "\xE2\x80\x94 further down the page, not on screen \xE2\x80\x94";

std::string_view firmness_rules(const std::optional<std::string>& strictness) {
  switch (llm_firmness(strictness)) {
    case engine::Strictness::kGentle:
      return kFirmnessGentle;
    case engine::Strictness::kStrict:
      return kFirmnessStrict;
    case engine::Strictness::kFirm:
      break;
  }
  return kFirmnessFirm;
}

std::string opening(bool screenshots, std::string_view intention, bool chat) {
  std::string text(kOpeningHead);
  text += base::trim_white_space(intention);
  text += kOpeningTail;
  if (chat) {
    text += screenshots ? kEvidenceChatScreenshots : kEvidenceChat;
  } else {
    text += screenshots ? kEvidenceTimelineScreenshots : kEvidenceTimeline;
  }
  return text;
}

void append_clocked(std::string& out, const TimelineEntry& entry) {
  out += "\n[";
  out += utc_time_of_day(entry.timestamp);
  out += "] ";
  out += base::trim_white_space(entry.text);
}

void append_fact(std::string& out, std::string_view label, const std::optional<std::string>& value) {
  if (!value) return;
  std::string_view v = base::trim_white_space(*value);
  if (v.empty()) return;
  out += label;
  out += ": ";
  out += v;
  out += '\n';
}

}  // namespace

std::vector<LlmAction> llm_actions(bool allow_message) {
  std::vector<LlmAction> out(std::begin(kActions), std::end(kActions));
  if (!allow_message) out.erase(out.begin());
  return out;
}

engine::Strictness llm_firmness(const std::optional<std::string>& strictness) {
  if (strictness == "gentle") return engine::Strictness::kGentle;
  if (strictness == "strict") return engine::Strictness::kStrict;
  return engine::Strictness::kFirm;
}

std::string json_system_prompt(bool screenshots, std::string_view intention,
                               const std::optional<std::string>& strictness, bool chat, bool allow_message) {
  std::string text = opening(screenshots, intention, chat);
  text += kJsonIntro;
  text += allow_message ? kVerdictShapeWithMessage : kVerdictShapeWithoutMessage;
  text += kJsonActionHead;
  if (allow_message) text += kMessageBullet;
  text += kJsonActionTail;
  text += kNoteRules;
  text += "\n\n";
  text += kInterventionRules;
  text += "\n";
  text += firmness_rules(strictness);
  text += kJsonConsistent;
  if (!allow_message) text += kNoPlainNote;
  return text;
}

std::string tools_system_prompt(bool screenshots, std::string_view intention,
                                const std::optional<std::string>& strictness, bool chat, bool allow_message) {
  std::string text = opening(screenshots, intention, chat);
  text += "\n";
  text += allow_message ? kFourTools : kThreeTools;
  text += "\n";
  text += kNoteRules;
  text += "\n\n";
  text += kInterventionRules;
  text += "\n";
  text += firmness_rules(strictness);
  return text;
}

std::string llm_screen_text(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view lead = base::trim_white_space_start(line);
    if (lead.starts_with("#stats")) continue;
    lines.push_back(lead.starts_with("#offscreen") ? kOffscreenMarker : line);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string llm_check_text(const engine::JudgeRequest& request, size_t screenshots) {
  std::string text = "Now (";
  text += utc_time_of_day(request.now);
  text += " UTC):\n";
  append_fact(text, "Foreground app", request.app);
  append_fact(text, "Window title", request.title);
  append_fact(text, "URL", request.url);
  append_fact(text, "Category", request.category);
  if (request.a11y_summary) append_fact(text, "On-screen text", llm_screen_text(*request.a11y_summary));
  if (request.fast_reading) {
    std::string_view hand_off = base::trim_white_space(*request.fast_reading);
    if (!hand_off.empty()) {
      text += "Fast text classifier (reads the text only, cannot see images) passed this check to you: ";
      text += hand_off;
      text += ". Its reading is a hint; the screenshot decides.\n";
    }
  }
  if (request.change_flags) {
    const engine::ChangeFlags& f = *request.change_flags;
    const std::pair<bool, std::string_view> phrases[] = {{f.focus_changed, "the foreground window"},
                                                         {f.text_changed, "the on-screen text"},
                                                         {f.pixels_changed, "the screen's pixels"},
                                                         {f.typed, "something was typed"}};
    std::string list;
    for (const auto& [set, phrase] : phrases) {
      if (!set) continue;
      if (!list.empty()) list += ", ";
      list += phrase;
    }
    text += "Changed since the last check: ";
    text += list.empty() ? "nothing (a scheduled look)" : list;
    text += "\n";
  }
  text += "\n";
  if (screenshots == 0) {
    text += "[No screenshot available this check.]";
  } else if (screenshots == 1) {
    text += "[Current screenshot attached.]";
  } else {
    const std::string n = std::to_string(screenshots);
    text += "[Current screenshots attached: ";
    text += n;
    text += " displays, in order from display 1 to ";
    text += n;
    text += ".]";
  }
  return text;
}

std::string llm_timeline_text(std::span<const TimelineEntry> timeline) {
  std::string text = "Timeline (UTC):";
  if (timeline.empty()) return text + " No entries yet. Keep watching for anything worth noting.";
  for (const TimelineEntry& e : timeline) append_clocked(text, e);
  return text;
}

std::string llm_chat_check_text(const engine::JudgeRequest& request, size_t screenshots,
                                std::span<const TimelineEntry> events) {
  if (events.empty()) return llm_check_text(request, screenshots);
  std::string text = "Since your last reply:";
  for (const TimelineEntry& e : events) append_clocked(text, e);
  text += "\n\n";
  text += llm_check_text(request, screenshots);
  return text;
}

std::vector<TimelineEntry> events_since_last_reply(ChatMemory& memory, const engine::JudgeRequest& request) {
  std::vector<TimelineEntry> events;
  if (request.timeline.empty()) return events;
  uint64_t highest = 0;
  for (const TimelineEntry& e : request.timeline) highest = std::max(highest, e.seq);
  if (memory.last_seen_seq) {
    if (highest < *memory.last_seen_seq) {
      events = request.timeline;  // a restarted timeline: everything in it is new
    } else {
      for (const TimelineEntry& e : request.timeline) {
        if (e.seq > *memory.last_seen_seq) events.push_back(e);
      }
    }
  }
  memory.last_seen_seq = highest;
  return events;
}

void store_chat_turn(ChatMemory& memory, ChatTurn turn, uint8_t max_turns, uint8_t keep_turns) {
  memory.turns.push_back(std::move(turn));
  const size_t max = max_turns == 0 ? 1 : max_turns;
  if (memory.turns.size() < max) return;
  const size_t keep = keep_turns == 0 ? 1 : std::min<size_t>(keep_turns, max);
  memory.turns.erase(memory.turns.begin(),
                     memory.turns.end() - static_cast<std::ptrdiff_t>(std::min(keep, memory.turns.size())));
}

std::string render_prompt_preview(std::string_view intention, const std::optional<std::string>& strictness,
                                  bool tools, bool chat, int64_t now_ms, bool allow_message) {
  std::string text = "=== SYSTEM PROMPT (stable, cached) ===\n";
  text += tools ? tools_system_prompt(true, intention, strictness, chat, allow_message)
                : json_system_prompt(true, intention, strictness, chat, allow_message);
  if (tools) {
    text += "\n\n=== TOOLS (sent with every request) ===";
    for (const LlmAction& a : llm_actions(allow_message)) {
      text += "\n";
      text += a.name;
      text += "(message: string) \xE2\x80\x94 ";
      text += a.description;
    }
    text += "\n\nmessage parameter: ";
    text += kMessageParameterDescription;
  }
  engine::JudgeRequest sample;
  sample.intention = std::string(intention);
  sample.strictness = strictness;
  sample.app = "Google Chrome";
  sample.title = "Example window title";
  sample.now = now_ms;
  sample.timeline = {{now_ms - 125'000, 0, engine::TimelineKind::kJudge, engine::JudgeAction::kNone,
                      "none: Prime Video: a drama episode, nothing over the line"},
                     {now_ms - 60'000, 1, engine::TimelineKind::kTyped, engine::JudgeAction::kNone,
                      R"~(Typed: "[redacted example]")~"}};
  if (chat) {
    text += "\n\n=== CONVERSATION (previous checks and your replies are replayed as earlier turns) ===\n";
    text += "=== THIS CHECK'S MESSAGE ===\n";
    text += llm_chat_check_text(sample, 1, std::span<const TimelineEntry>(sample.timeline).subspan(1));
  } else {
    text += "\n\n=== TIMELINE (stable prefix block; changes only when a line is added) ===\n";
    text += llm_timeline_text(sample.timeline);
    text += "\n\n=== PER-CHECK MESSAGE (changes every check) ===\n";
    text += llm_check_text(sample, 1);
  }
  text += "\n[+ the screenshot of each display]";
  return text;
}

}  // namespace selk::inference
