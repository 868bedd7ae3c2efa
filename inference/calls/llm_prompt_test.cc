#include "inference/calls/llm_prompt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace selk::inference {
namespace {

using engine::JudgeAction;
using engine::TimelineKind;

std::string golden(const std::string& name) {
  std::ifstream in(std::string(SELK_SOURCE_DIR) + "/inference/calls/testdata/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each system prompt's pieces are fixed texts; together these four rows hold every evidence text,
// every firmness text and both message forms of both styles. Written out in the test data.
TEST(LlmPromptTest, GoldenSystemPrompts) {
  const std::string intention = "  No gambling sites.\n";
  EXPECT_EQ(json_system_prompt(false, intention, "gentle", false, true),
            golden("llm_json_timeline_gentle.txt"));
  EXPECT_EQ(json_system_prompt(true, intention, std::nullopt, true, false),
            golden("llm_json_chat_shots_firm_nomsg.txt"));
  EXPECT_EQ(tools_system_prompt(true, intention, "strict", false, true),
            golden("llm_tools_timeline_shots_strict.txt"));
  EXPECT_EQ(tools_system_prompt(false, intention, "Strict", true, false),
            golden("llm_tools_chat_firm_nomsg.txt"));
}

TEST(LlmPromptTest, GoldenPreviews) {
  const int64_t now = 1'700'000'000'123;
  EXPECT_EQ(render_prompt_preview("No gambling sites.", "gentle", true, true, now, true),
            golden("llm_preview_tools_chat.txt"));
  EXPECT_EQ(render_prompt_preview("No gambling sites.", std::nullopt, false, false, now, false),
            golden("llm_preview_json_timeline.txt"));
}

TEST(LlmPromptTest, HowEachJsonPromptEnds) {
  const std::string with = json_system_prompt(false, "g", std::nullopt, false, true);
  const std::string without = json_system_prompt(false, "g", std::nullopt, false, false);
  EXPECT_TRUE(with.ends_with("set \"action\" to \"none\"."));
  EXPECT_TRUE(without.ends_with("Never use \"nudge\" as a way to say something.\n"));
  EXPECT_NE(with.find("\"message\" | \"nudge\""), std::string::npos);
  EXPECT_EQ(without.find("\"message\" | \"nudge\""), std::string::npos);
  EXPECT_EQ(without.find("- \"message\": a short note"), std::string::npos);
}

TEST(LlmFirmnessTest, ExactAndUntrimmed) {
  struct Case {
    std::optional<std::string> text;
    engine::Strictness firmness;
  } cases[] = {{"gentle", engine::Strictness::kGentle},
               {"strict", engine::Strictness::kStrict},
               {"Strict", engine::Strictness::kFirm},
               {" strict", engine::Strictness::kFirm},
               {std::nullopt, engine::Strictness::kFirm}};
  for (const auto& c : cases) EXPECT_EQ(llm_firmness(c.text), c.firmness) << c.text.value_or("(none)");
}

TEST(LlmCheckTextTest, Table) {
  using Flags = engine::ChangeFlags;
  struct Case {
    const char* name;
    engine::JudgeRequest request;
    size_t screenshots;
    const char* text;
  } cases[] = {
      {"empty", {}, 0, "Now (00:00:00 UTC):\n\n[No screenshot available this check.]"},
      {"clock", {.now = 1'700'000'000'123}, 1, "Now (22:13:20 UTC):\n\n[Current screenshot attached.]"},
      {"negative clock",
       {.now = -5'000},
       3,
       "Now (00:00:00 UTC):\n\n[Current screenshots attached: 3 displays, in order from display 1 to 3.]"},
      {"facts",
       {.app = "  chrome.exe ",
        .title = "   ",
        .url = "https://x.example/",
        .category = "social",
        .fast_reading = " social 0.62 ",
        .change_flags = Flags{.focus_changed = true, .typed = true}},
       0,
       "Now (00:00:00 UTC):\nForeground app: chrome.exe\nURL: https://x.example/\nCategory: social\n"
       "Fast text classifier (reads the text only, cannot see images) passed this check to you: social 0.62. "
       "Its "
       "reading is a hint; the screenshot decides.\nChanged since the last check: the foreground window, "
       "something "
       "was typed\n\n[No screenshot available this check.]"},
      {"nothing changed",
       {.change_flags = Flags{}},
       0,
       "Now (00:00:00 UTC):\nChanged since the last check: nothing (a scheduled look)\n\n"
       "[No screenshot available this check.]"},
      {"every change",
       {.change_flags = Flags{true, true, true, true}},
       0,
       "Now (00:00:00 UTC):\nChanged since the last check: the foreground window, the on-screen text, the "
       "screen's "
       "pixels, something was typed\n\n[No screenshot available this check.]"},
      {"screen text",
       {.a11y_summary = "#stats nodes=3\nTop line\r\n  #offscreen\n  indented below\n"},
       0,
       "Now (00:00:00 UTC):\nOn-screen text: Top line\n\xE2\x80\x94 further down the page, not on screen "
       "\xE2\x80\x94\n  indented below\n\n[No screenshot available this check.]"},
      {"only statistics",
       {.a11y_summary = "#stats nodes=3\n #stats x=1"},
       0,
       "Now (00:00:00 UTC):\n\n[No screenshot available this check.]"},
  };
  for (const auto& c : cases) EXPECT_EQ(llm_check_text(c.request, c.screenshots), c.text) << c.name;
}

TEST(LlmTimelineTextTest, EntriesAndTheEmptyTimeline) {
  EXPECT_EQ(llm_timeline_text({}),
            "Timeline (UTC): No entries yet. Keep watching for anything worth noting.");
  std::vector<engine::TimelineEntry> t = {{1'000, 0, TimelineKind::kJudge, JudgeAction::kNone, " first "},
                                          {61'000, 1, TimelineKind::kTyped, JudgeAction::kNone, "Typed: x"}};
  EXPECT_EQ(llm_timeline_text(t), "Timeline (UTC):\n[00:00:01] first\n[00:01:01] Typed: x");
  EXPECT_EQ(llm_chat_check_text({}, 0, std::span(t).subspan(1)),
            "Since your last reply:\n[00:01:01] Typed: x\n\nNow (00:00:00 UTC):\n\n[No screenshot available "
            "this check.]");
  EXPECT_EQ(llm_chat_check_text({}, 0, {}), llm_check_text({}, 0));
}

engine::JudgeRequest with_seqs(std::initializer_list<uint64_t> seqs) {
  engine::JudgeRequest r;
  for (uint64_t s : seqs) {
    std::string text("e");
    text += std::to_string(s);
    r.timeline.push_back({static_cast<int64_t>(s) * 1000, s, TimelineKind::kHost, JudgeAction::kNone, text});
  }
  return r;
}

std::vector<uint64_t> seqs_of(const std::vector<engine::TimelineEntry>& events) {
  std::vector<uint64_t> out;
  for (const auto& e : events) out.push_back(e.seq);
  return out;
}

TEST(ChatMemoryTest, EventsAreReportedOnceFromTheSecondCheckOn) {
  ChatMemory memory;
  EXPECT_TRUE(events_since_last_reply(memory, with_seqs({})).empty());
  EXPECT_EQ(memory.last_seen_seq, std::nullopt);
  EXPECT_TRUE(events_since_last_reply(memory, with_seqs({0, 1, 2})).empty())
      << "the first check reports nothing";
  EXPECT_EQ(memory.last_seen_seq, 2u);
  EXPECT_EQ(seqs_of(events_since_last_reply(memory, with_seqs({0, 1, 2, 3, 4}))),
            (std::vector<uint64_t>{3, 4}));
  // The call then failed: the mark moved anyway, so nothing is reported twice.
  EXPECT_TRUE(events_since_last_reply(memory, with_seqs({0, 1, 2, 3, 4})).empty());
  EXPECT_EQ(memory.last_seen_seq, 4u);
}

// A new engine numbers its timeline from 0 again while the judge and its mark stay.
TEST(ChatMemoryTest, ARestartedTimelineIsReportedWhole) {
  ChatMemory memory;
  events_since_last_reply(memory, with_seqs({10, 11, 12}));
  EXPECT_EQ(seqs_of(events_since_last_reply(memory, with_seqs({0, 1}))), (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(memory.last_seen_seq, 1u);
  EXPECT_EQ(seqs_of(events_since_last_reply(memory, with_seqs({0, 1, 2}))), std::vector<uint64_t>{2});
}

TEST(ChatMemoryTest, StoringTurnsDropsTheOldestWhenFull) {
  struct Case {
    uint8_t max;
    uint8_t keep;
    int stored;
    size_t left;
  } cases[] = {{10, 3, 9, 9}, {10, 3, 10, 3}, {10, 3, 11, 4}, {0, 0, 1, 1},
               {0, 0, 4, 1},  {5, 20, 5, 5},  {5, 20, 6, 5}};
  for (const auto& c : cases) {
    ChatMemory memory;
    for (int i = 0; i < c.stored; ++i)
      store_chat_turn(memory, ChatTurn{{std::to_string(i)}, {}, {}}, c.max, c.keep);
    ASSERT_EQ(memory.turns.size(), c.left) << int(c.max) << "/" << int(c.keep) << " after " << c.stored;
    EXPECT_EQ(memory.turns.back().call_ids[0], std::to_string(c.stored - 1)) << "the newest stays";
  }
}

TEST(LlmActionsTest, MessageOnlyWhenAllowed) {
  std::vector<std::string_view> names;
  for (const auto& a : llm_actions(true)) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"message", "nudge", "cover", "lock"}));
  EXPECT_EQ(llm_actions(false).size(), 3u);
  EXPECT_EQ(llm_actions(false)[0].name, "nudge");
}

}  // namespace
}  // namespace selk::inference
