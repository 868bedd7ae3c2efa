#include "app/overlay_text.h"

#include <gtest/gtest.h>

namespace selk::app {
namespace {

TEST(OverlayTextTest, TitlesAndTheBlankTextRule) {
  struct Case {
    vantle::Intervention shown;
    std::string_view title;
    std::string text;
  } cases[] = {
      {vantle::InterventionMessage{"Hi"}, "A note from your judge", "Hi"},
      {vantle::InterventionNudge{"  "}, "A gentle nudge", "A gentle nudge."},
      {vantle::InterventionCover{""}, "Screen covered", "Take a breath."},
      {vantle::InterventionLock{" Break ", 0}, "Locked for a moment", " Break "},
      {vantle::InterventionHold{"\t"}, "Selk can't see right now", "Take a breath."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlay_title(c.shown), c.title);
    EXPECT_EQ(overlay_text(c.shown), c.text);
  }
}

TEST(OverlayTextTest, LockCountdown) {
  struct Case {
    std::int64_t ms;
    std::string text;
  } cases[] = {{-5, "Unlocking\u2026"},          {0, "Unlocking\u2026"},
               {1, "Unlocks in 0:01"},           {61'001, "Unlocks in 1:02"},
               {3'599'000, "Unlocks in 59:59"},  {3'600'000, "Unlocks in 1:00:00"},
               {3'661'000, "Unlocks in 1:01:01"}};
  for (const Case& c : cases) EXPECT_EQ(lock_countdown_text(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace selk::app
