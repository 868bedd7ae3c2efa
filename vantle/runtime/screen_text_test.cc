#include "vantle/runtime/screen_text.h"

#include <gtest/gtest.h>

namespace selk::vantle {
namespace {

ScreenText read_of(std::vector<std::string> visible, std::vector<std::string> offscreen = {}) {
  ScreenText t;
  t.visible_lines = std::move(visible);
  t.offscreen_lines = std::move(offscreen);
  return t;
}

TEST(ScreenTextLines, VolatileLines) {
  struct Case {
    const char* line;
    bool clock, counter;
  } cases[] = {
      {"9:41", true, false},           {"23:59:07", true, false},     {"+9:41", true, false},
      {"00:00", true, false},          {"24:00", false, false},       {"7:5", false, false},
      {"10:60", false, false},         {"1:2:3:4", false, false},     {"123:45", false, false},
      {"10:", false, false},           {":10", false, false},         {"-1:30", false, false},
      {"+:30", false, false},          {"10:4a", false, false},       {"10", false, false},
      {"12,345 views", false, true},   {"1.2K views", false, true},   {"3,401 comments", false, true},
      {"2M subscribers", false, true}, {"5 watching", false, true},   {"12,346 Views", false, false},
      {"views", false, false},         {",5 likes", false, false},    {"5 likes today", false, false},
      {"5x likes", false, false},      {"1K followers", false, true}, {"5", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_clock_line(c.line), c.clock) << c.line;
    EXPECT_EQ(is_counter_line(c.line), c.counter) << c.line;
  }
}

TEST(ScreenTextLines, Normalising) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a \t b\n", "a b"},
      {"\xE2\x80\x83"
       "caf\xC3\xA9\xC2\xA0"
       "au lait",
       "caf\xC3\xA9 au lait"},  // em space, no-break space
      {"   ", ""},
      {"a\xFF  b", "a\xFF b"},   // an invalid byte is kept, never split or dropped
      {"\xE2\x80", "\xE2\x80"},  // a character cut short at the end of the line
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_screen_line(c.in), c.out) << c.in;
}

TEST(ScreenTextBlock, StatsAndOffscreenLines) {
  ScreenText t = read_of({"Inbox", "Hello"}, {"older 1", "older 2", "older 3"});
  t.nodes = 12;
  t.images = 2;
  t.chars = 38;
  t.truncated = true;
  EXPECT_EQ(screen_text_block(t),
            "#stats nodes=12 images=2 chars=38 visible=2 offscreen=3 truncated=true\n"
            "Inbox\nHello\n#offscreen\nolder 1\nolder 2\nolder 3");
  t.offscreen_lines.clear();
  t.truncated = false;
  EXPECT_EQ(screen_text_block(t),
            "#stats nodes=12 images=2 chars=38 visible=2 offscreen=0 truncated=false\nInbox\nHello");
}

TEST(ScreenTextRead, HashCharsAndBudget) {
  // Moving a line between the visible and offscreen lists is a different read.
  EXPECT_NE(screen_text_hash(read_of({"a", "b"})), screen_text_hash(read_of({"a"}, {"b"})));
  EXPECT_NE(screen_text_hash(read_of({"ab"})), screen_text_hash(read_of({"a", "b"})));
  EXPECT_EQ(screen_text_hash(read_of({"a", "b"})), screen_text_hash(read_of({"a", "b"})));
  EXPECT_EQ(screen_text_chars(read_of({"caf\xC3\xA9", ""}, {"\xF0\x9F\x98\x80"})), 5u);

  ScreenTextMemory memory;
  EXPECT_TRUE(note_read(memory, read_of({"a"})));
  EXPECT_FALSE(note_read(memory, read_of({"a"})));
  EXPECT_TRUE(note_read(memory, read_of({"b"})));

  struct Budget {
    std::int64_t text_check_ms;
    std::uint32_t budget;
  } budgets[] = {{0, 83}, {250, 83}, {900, 300}, {1200, 400}, {100000, 400}};
  for (const Budget& b : budgets)
    EXPECT_EQ(screen_text_budget_ms(b.text_check_ms), b.budget) << b.text_check_ms;
}

// One read of the line-set test: the text, whether it is forced, the time, and what must come out.
struct Read {
  std::vector<std::string> visible;
  bool forced;
  std::int64_t now_ms;
  bool changed;
};

void run(const std::vector<Read>& reads, std::int64_t min_text_ms) {
  ScreenTextMemory memory;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    ScreenText t = read_of(reads[i].visible);
    EXPECT_EQ(line_set_test(memory, &t, reads[i].forced, reads[i].now_ms, min_text_ms).changed,
              reads[i].changed)
        << "read " << i;
  }
}

TEST(LineSetTest, VolatileLinesAreNoChange) {
  run({{{"Title", "10:42", "12,345 views"}, true, 0, true},
       {{"Title", "10:43", "12,346 views"}, false, 10000, false},
       {{"Title", "10:43", "12,346 Views"}, false, 20000, true},
       {{"Title", "24:00", "12,346 Views"}, false, 30000, true},
       {{"Title", "7:5", "12,346 Views"}, false, 40000, true},
       {{"  Title ", "7:5", "", "12,346   Views"}, false, 50000, false}},  // only white space differs
      2000);
}

TEST(LineSetTest, AdoptsAtMostOncePerInterval) {
  run({{{"a"}, true, 1000, true},
       {{"b"}, false, 1500, false},  // 500 ms after the adoption
       {{"c"}, false, 2999, false},
       {{"c"}, false, 3000, true},   // the first read after 2,000 ms that still differs
       {{"c"}, false, 3100, false},  // equal sets never change
       {{"d"}, true, 3200, true},    // forced (a changed app or address) adopts at once
       {{"d"}, true, 3300, true},    // even with the same text
       {{"e"}, false, 100, true}},   // a clock that went backwards does not hold the change back
      2000);
}

TEST(LineSetTest, RepeatedLinesCountOnceAndNewLinesComeFirst) {
  ScreenTextMemory memory;
  ScreenText first = read_of({"kept one", "kept two"});
  ASSERT_TRUE(line_set_test(memory, &first, true, 0, 2000).changed);
  ScreenText second = read_of({"kept one", "new", "new", "kept two", "9:41", "other"});
  LineSetChange c = line_set_test(memory, &second, false, 5000, 2000);
  EXPECT_TRUE(c.changed);
  EXPECT_EQ(c.text, "new\nother\nkept one\nkept two");
  EXPECT_EQ(memory.line_set.size(), 4u);
  EXPECT_EQ(memory.snapshot_at_ms, 5000);
  EXPECT_EQ(memory.activity_at_ms, 5000);

  // The same set again, the duplicate line included, is no change; offscreen lines take no part.
  ScreenText third = read_of({"new", "kept one", "other", "kept two", "new"}, {"scrolled away"});
  c = line_set_test(memory, &third, false, 9000, 2000);
  EXPECT_FALSE(c.changed);
  EXPECT_EQ(c.text, "new\nkept one\nother\nkept two");
  EXPECT_EQ(memory.snapshot_at_ms, 5000);
}

TEST(LineSetTest, WithoutAReadOnlyForcedChanges) {
  ScreenTextMemory memory;
  EXPECT_FALSE(line_set_test(memory, nullptr, false, 100, 2000).changed);
  EXPECT_FALSE(memory.activity_at_ms);
  LineSetChange c = line_set_test(memory, nullptr, true, 200, 2000);
  EXPECT_TRUE(c.changed);
  EXPECT_EQ(c.text, "");
  EXPECT_EQ(memory.activity_at_ms, 200);
  EXPECT_FALSE(memory.snapshot_at_ms);
}

}  // namespace
}  // namespace selk::vantle
