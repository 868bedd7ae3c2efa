#include "engine/types.h"

#include <gtest/gtest.h>

namespace selk::engine {
namespace {

TEST(JudgeActionTest, FromRung) {
  struct Case {
    uint8_t rung;
    JudgeAction action;
  };
  const Case cases[] = {{0, JudgeAction::kNone}, {1, JudgeAction::kNudge}, {2, JudgeAction::kCover},
                        {3, JudgeAction::kLock}, {7, JudgeAction::kLock},  {255, JudgeAction::kLock}};
  for (const Case& c : cases) EXPECT_EQ(from_rung(c.rung), c.action) << int(c.rung);
}

TEST(JudgeActionTest, LabelsAndPredicates) {
  struct Case {
    JudgeAction action;
    const char* label;
    bool intervenes;
    bool speaks;
  };
  const Case cases[] = {
      {JudgeAction::kNone, "none", false, false}, {JudgeAction::kMessage, "message", false, true},
      {JudgeAction::kNudge, "nudge", true, true}, {JudgeAction::kCover, "cover", true, true},
      {JudgeAction::kLock, "lock", true, true},   {static_cast<JudgeAction>(9), "none", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label(c.action), c.label);
    EXPECT_EQ(intervenes(c.action), c.intervenes) << c.label;
    EXPECT_EQ(speaks(c.action), c.speaks) << c.label;
  }
}

TEST(JudgmentTest, Memo) {
  struct Case {
    const char* note;
    const char* message;
    const char* memo;
  };
  const Case cases[] = {
      {" \t ", "  Take a break \n", "Take a break"},
      {"  off task  ", "Take a break", "off task"},
      {"", "", ""},
      {"\u3000\u00a0", "\u2003Pause\u00a0", "Pause"},
  };
  for (const Case& c : cases) {
    Judgment judgment{JudgeAction::kNudge, c.message, c.note};
    EXPECT_EQ(judgment.memo(), c.memo);
  }
}

TEST(CapitalizeTest, FirstCharacterOnly) {
  EXPECT_EQ(capitalize("nudge"), "Nudge");
  EXPECT_EQ(capitalize(""), "");
  EXPECT_EQ(capitalize("lock now"), "Lock now");
  EXPECT_EQ(capitalize("Cover"), "Cover");
  EXPECT_EQ(capitalize("\u00dfe und mehr"), "SSe und mehr");
  EXPECT_EQ(capitalize("\u00e9t\u00e9"), "\u00c9t\u00e9");
  EXPECT_EQ(capitalize("\ufb01ne"), "FIne");
  EXPECT_EQ(capitalize("1st"), "1st");
}

TEST(EvalInputTest, SurfaceGivesUrlAndCategory) {
  Episode episode;
  episode.app = "firefox";
  episode.title = "News";
  EvalInput bare = eval_input_from(episode, std::nullopt);
  EXPECT_EQ(bare, (EvalInput{"firefox", std::nullopt, "News", std::nullopt}));

  EvalInput full = eval_input_from(episode, EpisodeSurface{"https://x.test/", "news", false});
  EXPECT_EQ(full, (EvalInput{"firefox", "https://x.test/", "News", "news"}));
}

TEST(ChangeFlagsTest, DisplayNamesInFieldOrder) {
  EXPECT_EQ(display_names(ChangeFlags{true, false, true, true}),
            (std::vector<std::string>{"focus changed", "pixels changed", "typed"}));
  EXPECT_TRUE(display_names(ChangeFlags{}).empty());
}

TEST(RawCaptureTest, PixelCountMustMatchSize) {
  auto good = RawCapture::create(std::vector<uint8_t>(2 * 3 * 4), 2, 3, true);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ((*good)->width(), 2u);
  EXPECT_EQ((*good)->height(), 3u);
  EXPECT_TRUE((*good)->bgra());

  auto short_rows = RawCapture::create(std::vector<uint8_t>(23), 2, 3, false);
  ASSERT_FALSE(short_rows.ok());
  EXPECT_EQ(short_rows.error().message(), "the captured image has 23 bytes, expected 2x3x4");

  auto huge = RawCapture::create({}, UINT32_MAX, UINT32_MAX, false);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message(), "the captured image has 0 bytes, expected 4294967295x4294967295x4");

  EXPECT_TRUE(RawCapture::create({}, 0, 5, false).ok());
}

}  // namespace
}  // namespace selk::engine
