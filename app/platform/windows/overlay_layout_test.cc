#include "app/platform/windows/overlay_layout.h"

#include <gtest/gtest.h>

namespace selk::app::platform {
namespace {

TEST(OverlayLayoutTest, DefaultTexts) {
  struct Case {
    std::string text, fallback, shown;
  } cases[] = {
      {"", "A gentle nudge.", "A gentle nudge."},
      {" \t\u00a0\n", "Take a breath.", "Take a breath."},
      {"  Stretch your legs ", "A gentle nudge.", "  Stretch your legs "},
  };
  for (const Case& c : cases) EXPECT_EQ(text_or_default(c.text, c.fallback), c.shown) << c.text;
}

TEST(OverlayLayoutTest, ToastSizeAndPlace) {
  const ScreenRect work{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    ScreenRect work;
    std::int32_t dpi, measured, width, height;
  } cases[] = {
      {"one line", work, 96, 17, 380, 80},       {"two lines", work, 96, 34, 380, 90},
      {"a long text", work, 96, 1000, 380, 176}, {"a narrow work area", {0, 0, 150, 800}, 96, 17, 160, 80},
      {"144 dpi", work, 144, 26, 570, 120},      {"below 96 dpi counts as 96", work, 72, 17, 380, 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toast_width(c.work, c.dpi), c.width) << c.what;
    EXPECT_EQ(toast_height(c.measured, c.dpi), c.height) << c.what;
  }
  EXPECT_EQ(toast_body_width(380, 96), 352);
  EXPECT_EQ(toast_position(work, 380, 96), (ScreenPoint{1524, 16}));
}

TEST(OverlayLayoutTest, ToastFade) {
  struct Case {
    std::int64_t t;
    std::optional<std::uint8_t> alpha;
  } cases[] = {{0, 1},      {74, 125},   {149, 253}, {150, 255},           {6149, 255},
               {6150, 255}, {6349, 129}, {6549, 1},  {6550, std::nullopt}, {99'999, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(toast_alpha(c.t), c.alpha) << c.t;
  EXPECT_TRUE(toast_keeps_on_top(1999));
  EXPECT_FALSE(toast_keeps_on_top(2000));
}

TEST(OverlayLayoutTest, LockCountdown) {
  struct Case {
    std::int64_t ms;
    std::string text;
  } cases[] = {{61'001, "Unlocks in 1:02"},       {3'600'000, "Unlocks in 1:00:00"},
               {59'200, "Unlocks in 1:00"},       {0, "Unlocking\u2026"},
               {-5, "Unlocking\u2026"},           {1, "Unlocks in 0:01"},
               {3'599'001, "Unlocks in 1:00:00"}, {36'061'000, "Unlocks in 10:01:01"}};
  for (const Case& c : cases) EXPECT_EQ(lock_countdown_text(c.ms), c.text) << c.ms;
}

TEST(OverlayLayoutTest, CoverLayoutAt96And144Dpi) {
  struct Case {
    const char* what;
    std::int32_t w, h, dpi, th, bh, lh, lowh;
    bool button;
    CoverLayout layout;
  } cases[] = {
      {"cover at 96 dpi",
       1920,
       1080,
       96,
       45,
       50,
       25,
       20,
       true,
       {{580, 402, 1340, 447}, {580, 465, 1340, 515}, {580, 533, 1340, 553}, {860, 585, 1060, 629}}},
      {"lock at 96 dpi",
       1920,
       1080,
       96,
       45,
       50,
       25,
       20,
       false,
       {{580, 440, 1340, 485}, {580, 503, 1340, 553}, {580, 571, 1340, 591}, {860, 623, 1060, 667}}},
      {"cover at 144 dpi, no lower line",
       2880,
       1620,
       144,
       68,
       75,
       38,
       0,
       true,
       {{870, 632, 2010, 700}, {870, 727, 2010, 802}, {870, 802, 2010, 802}, {1290, 850, 1590, 916}}},
      {"a body of more than six lines is cut",
       1920,
       1080,
       96,
       45,
       500,
       25,
       0,
       false,
       {{580, 409, 1340, 454}, {580, 472, 1340, 622}, {580, 622, 1340, 622}, {860, 654, 1060, 698}}},
      {"a short window keeps a top margin",
       1920,
       100,
       96,
       45,
       50,
       25,
       0,
       true,
       {{580, 16, 1340, 61}, {580, 79, 1340, 129}, {580, 129, 1340, 129}, {860, 161, 1060, 205}}},
  };
  for (const Case& c : cases) {
    CoverLayout l = cover_layout(c.w, c.h, c.dpi, c.th, c.bh, c.lh, c.lowh, c.button);
    EXPECT_EQ(l.title, c.layout.title) << c.what;
    EXPECT_EQ(l.body, c.layout.body) << c.what;
    EXPECT_EQ(l.lower, c.layout.lower) << c.what;
    EXPECT_EQ(l.button, c.layout.button) << c.what;
  }
  EXPECT_EQ(cover_column_width(300, 96), 200);  // narrow screens still get a column
  EXPECT_EQ(cover_column_width(150, 96), 150);
}

TEST(OverlayLayoutTest, ACoverShownAgainIsUnchanged) {
  const CoverContent shown{CoverMode::kLock, "Breathe.", 5000};
  struct Case {
    CoverContent next;
    bool changed;
  } cases[] = {
      {{CoverMode::kLock, "Breathe.", 5000}, false}, {{CoverMode::kLock, "Breathe!", 5000}, true},
      {{CoverMode::kLock, "Breathe.", 6000}, true},  {{CoverMode::kLock, "Breathe.", std::nullopt}, true},
      {{CoverMode::kCover, "Breathe.", 5000}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(cover_content_changed(shown, c.next), c.changed) << c.next.body;
}

TEST(OverlayLayoutTest, WhenShowingCoversMinimizesTheWindowInFront) {
  const ForegroundWindowFacts editor{true, 30, "Notepad", "C:\\Windows\\notepad.exe"};
  struct Case {
    const char* what;
    CoverMode mode;
    bool covers_up;
    ForegroundWindowFacts fg;
    bool minimized;
  } cases[] = {
      {"a cover over an editor", CoverMode::kCover, false, editor, true},
      {"a lock over an editor", CoverMode::kLock, false, editor, true},
      {"never for a hold", CoverMode::kHold, false, editor, false},
      {"not when covers were up", CoverMode::kCover, true, editor, false},
      {"no window", CoverMode::kCover, false, {}, false},
      {"this program", CoverMode::kCover, false, {true, 10, "SelkMain", "C:\\Selk\\selk-app.exe"}, false},
      {"the taskbar",
       CoverMode::kCover,
       false,
       {true, 40, "Shell_TrayWnd", "C:\\Windows\\explorer.exe"},
       false},
      {"the lock screen",
       CoverMode::kCover,
       false,
       {true, 50, "Windows.UI.Core.CoreWindow", "C:\\Windows\\SystemApps\\LockApp.exe"},
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(minimizes_foreground(c.mode, c.covers_up, c.fg, 10), c.minimized) << c.what;
}

TEST(OverlayLayoutTest, ButtonAndKeys) {
  const ScreenRect b{860, 585, 1060, 629};
  EXPECT_TRUE(inside_button(true, b, 860, 585));
  EXPECT_FALSE(inside_button(true, b, 1060, 600));
  EXPECT_FALSE(inside_button(true, b, 900, 629));
  EXPECT_FALSE(inside_button(false, b, 900, 600));
  constexpr std::uint32_t kTab = 0x09, kReturn = 0x0D, kSpace = 0x20, kA = 'A';
  struct Case {
    const char* what;
    CoverMode mode;
    std::int64_t since;
    bool repeated;
    std::uint32_t key;
    CoverKeyAction action;
  } cases[] = {
      {"Enter within 800 ms", CoverMode::kCover, 799, false, kReturn, CoverKeyAction::kNone},
      {"Enter after 800 ms", CoverMode::kCover, 800, false, kReturn, CoverKeyAction::kDismiss},
      {"Space", CoverMode::kCover, 5000, false, kSpace, CoverKeyAction::kDismiss},
      {"a held-down Enter", CoverMode::kCover, 5000, true, kReturn, CoverKeyAction::kNone},
      {"Tab", CoverMode::kCover, 5000, false, kTab, CoverKeyAction::kFocusOutline},
      {"another key", CoverMode::kCover, 5000, false, kA, CoverKeyAction::kNone},
      {"Enter on a lock", CoverMode::kLock, 5000, false, kReturn, CoverKeyAction::kNone},
      {"Enter on a hold", CoverMode::kHold, 5000, false, kReturn, CoverKeyAction::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cover_key_action(c.mode, c.since, c.repeated, c.key), c.action) << c.what;
}

}  // namespace
}  // namespace selk::app::platform
