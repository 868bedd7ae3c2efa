#include "app/platform/windows/cover_enforcement.h"

#include <gtest/gtest.h>

#include "app/platform/windows/overlay_windows.h"
#include "app/platform/windows/testing/overlay_fixture.h"

namespace selk::app::platform {
namespace {

using testing::FakeOverlayWindows;
using testing::OverlayFixture;
using vantle::OverlayEvent;

struct CoverEnforcementTest : ::testing::Test, OverlayFixture {
  void cover(CoverMode mode = CoverMode::kCover, std::optional<std::int64_t> deadline = std::nullopt) {
    ASSERT_TRUE(
        show_cover(state, mode, "Screen covered", "Back to work", deadline, vantle::InterventionCover{"x"})
            .ok());
  }
  // Passes every 250 ms for `ms`.
  void run_for(std::int64_t ms) {
    for (std::int64_t t = 0; t < ms; t += 250) {
      clock.advance_ms(250);
      enforce_covers(state);
    }
  }
  void pass() { run_for(250); }
  WindowHandle cover_at(std::size_t i) const { return state.covers->windows.at(i).window; }
  static OverlayEvent defeated(std::string_view detail) {
    return vantle::OverlayDefeated{std::string(detail)};
  }
};

TEST_F(CoverEnforcementTest, DestroyedHiddenOrMinimizedCoversComeBackReportedOncePerKind) {
  struct Case {
    std::string name;
    void (*defeat)(FakeOverlayWindows&, WindowHandle);
    std::string detail;
  };
  const Case cases[] = {
      {"destroyed", [](FakeOverlayWindows& w, WindowHandle h) { w.kill(h); }, "a cover window was destroyed"},
      {"hidden", [](FakeOverlayWindows& w, WindowHandle h) { w.windows[h].shown = false; },
       "a cover window was hidden or minimized"},
      {"minimized", [](FakeOverlayWindows& w, WindowHandle h) { w.windows[h].minimized = true; },
       "a cover window was hidden or minimized"},
  };
  for (const Case& c : cases) {
    OverlayFixture f;
    f.set_displays({{0, 0, 1280, 800}, {1280, 0, 2560, 800}});
    ASSERT_TRUE(
        show_cover(f.state, CoverMode::kCover, "t", "x", std::nullopt, vantle::InterventionCover{"x"}).ok());
    for (int round = 0; round < 2; ++round) {
      c.defeat(f.windows, f.state.covers->windows[1].window);
      f.clock.advance_ms(250);
      enforce_covers(f.state);
      ASSERT_EQ(f.state.covers->windows.size(), 2u) << c.name;
      for (const CoverWindow& cw : f.state.covers->windows)
        EXPECT_TRUE(f.windows.is_shown(cw.window)) << c.name;
      EXPECT_EQ(f.covers().size(), 2u) << c.name;
      if (round == 0) {
        EXPECT_EQ(f.events(), std::vector<OverlayEvent>{defeated(c.detail)}) << c.name;
      } else {
        EXPECT_TRUE(f.events().empty()) << c.name << ": a second time is repaired silently";
      }
    }
  }
}

TEST_F(CoverEnforcementTest, AWindowThatStaysAboveACoverIsReportedAfterThreeSeconds) {
  cover();
  const WindowHandle above = windows.add_foreign({600, 350, 700, 450}, 77);  // over the centre, 640,400
  pass();                                                                    // seen first
  run_for(2000);
  EXPECT_TRUE(events().empty());
  windows.windows[above].shown = false;  // one clear pass starts the count again
  pass();
  windows.windows[above].shown = true;
  pass();
  run_for(2750);
  EXPECT_TRUE(events().empty());
  pass();  // 3 s after it was seen again
  EXPECT_EQ(events(), std::vector<OverlayEvent>{defeated("another window stayed above the cover")});
  run_for(5000);
  EXPECT_TRUE(events().empty());
}

TEST_F(CoverEnforcementTest, WindowsOfThisProgramNeverCountAsCoveringNorLoseTheForeground) {
  cover();
  // Another overlay thread's cover (the test cover) over ours, with the foreground.
  const WindowHandle mine = windows.add_foreign({0, 0, 1280, 800}, FakeOverlayWindows::kOwnPid);
  windows.foreground = mine;
  windows.log.clear();
  run_for(5000);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(windows.count("foreground"), 0);
  // A window off the centre does not cover it either.
  windows.kill(mine);
  windows.add_foreign({0, 0, 300, 300}, 77);
  run_for(5000);
  EXPECT_TRUE(events().empty());
}

TEST_F(CoverEnforcementTest, AChangedDisplayListRebuildsTheCoversSilently) {
  cover();
  const WindowHandle before = cover_at(0);
  state.covers->reported.push_back("hidden");
  set_displays({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}});
  pass();
  EXPECT_FALSE(windows.is_window(before));
  ASSERT_EQ(state.covers->windows.size(), 2u);
  EXPECT_EQ(state.covers->windows[1].monitor, (ScreenRect{1920, 0, 3840, 1080}));
  EXPECT_EQ(state.covers->reported, std::vector<std::string>{"hidden"});
  EXPECT_TRUE(events().empty());
  // The same list again: nothing rebuilt.
  windows.log.clear();
  pass();
  EXPECT_EQ(windows.count("create"), 0);
}

TEST_F(CoverEnforcementTest, AFailedRebuildKeepsWhatItMadeAndIsNotRepeatedForTheSameDisplays) {
  cover();
  set_displays({{0, 0, 1280, 800}, {1280, 0, 2560, 800}});
  windows.creates_left = 1;
  pass();
  EXPECT_EQ(state.covers->windows.size(), 1u);
  windows.creates_left = 10;
  windows.log.clear();
  run_for(1000);
  EXPECT_EQ(windows.count("create"), 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(CoverEnforcementTest, ALockEndsByItselfOnceItsTimeIsUp) {
  cover(CoverMode::kLock, 3000);
  publish_shown(state, vantle::InterventionLock{"x", 1});
  run_for(2750);
  ASSERT_TRUE(state.covers);
  pass();
  EXPECT_FALSE(state.covers);
  EXPECT_TRUE(covers().empty());
  EXPECT_FALSE(shown());
  EXPECT_FALSE(flags.covered);
  EXPECT_FALSE(state.hook);
  EXPECT_EQ(windows.timers.count({kControl, kEnforcementTimer}), 0u);
  EXPECT_EQ(events(), std::vector<OverlayEvent>{vantle::OverlayLockEnded{}});
  run_for(1000);
  EXPECT_TRUE(events().empty());
  // A lock with no deadline ends on its first pass.
  cover(CoverMode::kLock, std::nullopt);
  pass();
  EXPECT_FALSE(state.covers);
  EXPECT_EQ(events(), std::vector<OverlayEvent>{vantle::OverlayLockEnded{}});
}

TEST_F(CoverEnforcementTest, TheCountdownIsRepaintedOnlyWhenItsTextChanges) {
  cover(CoverMode::kLock, 61'000);
  windows.log.clear();
  clock.advance_ms(100);
  enforce_covers(state);  // 60.9 s: "Unlocks in 1:01", first computed
  EXPECT_EQ(state.covers->countdown, "Unlocks in 1:01");
  EXPECT_EQ(windows.count("repaint"), 1);
  clock.advance_ms(400);
  enforce_covers(state);  // 60.5 s: the same text
  EXPECT_EQ(windows.count("repaint"), 1);
  clock.advance_ms(500);
  enforce_covers(state);  // 60.0 s
  EXPECT_EQ(state.covers->countdown, "Unlocks in 1:00");
  EXPECT_EQ(windows.count("repaint"), 2);
}

TEST_F(CoverEnforcementTest, TheForegroundIsTakenBackAtMostEveryHalfSecondAndAtOnceAfterUnlock) {
  cover();
  const WindowHandle other = windows.add_foreign({0, 0, 10, 10}, 77, false);
  auto steal = [&] { windows.foreground = other; };
  windows.log.clear();
  steal();
  clock.advance_ms(250);
  enforce_covers(state);  // 250 ms after the show's own raise
  EXPECT_EQ(windows.count("foreground"), 0);
  clock.advance_ms(250);
  enforce_covers(state);
  EXPECT_EQ(windows.count("foreground"), 1);
  EXPECT_EQ(windows.foreground, cover_at(0));
  steal();
  clock.advance_ms(250);
  enforce_covers(state);
  EXPECT_EQ(windows.count("foreground"), 1);
  session_returned(state);
  EXPECT_EQ(windows.count("foreground"), 2);
  // Nobody in front counts as someone else.
  windows.foreground = 0;
  run_for(500);
  EXPECT_EQ(windows.count("foreground"), 3);
  // A hung window in front is not attached to.
  windows.windows[other].hung = true;
  steal();
  windows.log.clear();
  run_for(500);
  EXPECT_EQ(windows.count("foreground"), 1);
  EXPECT_EQ(windows.count("attach"), 0);
}

TEST_F(CoverEnforcementTest, TheHookIsRenewedEveryThirtySecondsAndOnSessionReturn) {
  cover();
  ASSERT_EQ(windows.hook_installs, 1);
  flags.windows_key_swallowed = true;
  run_for(29'750);
  EXPECT_EQ(windows.hook_installs, 1);
  pass();
  EXPECT_EQ(windows.hook_installs, 2);
  EXPECT_FALSE(flags.windows_key_swallowed);
  EXPECT_EQ(windows.count("unhook"), 1);
  session_returned(state);
  EXPECT_EQ(windows.hook_installs, 3);
  EXPECT_EQ(state.hook, windows.hook);
  // A hook that cannot be installed leaves the keys alone and is tried again on later passes.
  hide_covers(state);
  windows.hook_fails = true;
  cover();
  EXPECT_FALSE(state.hook);
  EXPECT_TRUE(flags.covered);
  windows.hook_fails = false;
  run_for(30'000);
  EXPECT_TRUE(state.hook);
}

TEST_F(CoverEnforcementTest, NothingHappensWithoutCovers) {
  windows.log.clear();
  enforce_covers(state);
  session_returned(state);
  report_defeat(state, kDefeatGone, kGoneDetail);
  EXPECT_TRUE(windows.log.empty());
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace selk::app::platform
