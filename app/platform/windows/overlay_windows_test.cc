#include "app/platform/windows/overlay_windows.h"

#include <gtest/gtest.h>

#include "app/platform/windows/cover_enforcement.h"
#include "app/platform/windows/testing/overlay_fixture.h"

namespace selk::app::platform {
namespace {

using testing::FakeOverlayWindows;
using testing::OverlayFixture;
using vantle::Intervention;

struct OverlayWindowsTest : ::testing::Test, OverlayFixture {
  // A show command through the thread's dispatch, as the client sends it.
  base::Status dispatch_show(const Intervention& i, std::optional<std::int64_t> deadline = std::nullopt) {
    auto [sender, receiver] = base::make_reply<base::Status>();
    (void)state.commands->try_send(OverlayShow{std::move(sender), i, deadline});
    overlay_dispatch(state);
    base::Reply<base::Status> reply = receiver.receive_for(std::chrono::milliseconds(0));
    EXPECT_EQ(reply.status, base::ReplyStatus::kAnswered);
    return reply.value ? *reply.value : base::Error("no reply");
  }
  bool dispatch_clear() {
    auto [sender, receiver] = base::make_reply<bool>();
    (void)state.commands->try_send(OverlayClear{std::move(sender)});
    overlay_dispatch(state);
    return receiver.receive_for(std::chrono::milliseconds(0)).status == base::ReplyStatus::kAnswered;
  }
  WindowHandle first_cover() const { return state.covers ? state.covers->windows.front().window : 0; }
  // Painting places the button where the layout says; these tests put it here.
  void paint_button() {
    for (const CoverWindow& cw : state.covers->windows)
      cover_painted(state, cw.window, true, {540, 500, 740, 544});
  }
};

TEST_F(OverlayWindowsTest, EachKindShowsItsWindowWithItsTitle) {
  struct Case {
    Intervention intervention;
    std::string title;
    std::optional<CoverMode> mode;  // none: a toast
    std::string body;
  };
  const Case cases[] = {
      {vantle::InterventionMessage{"Drink water"}, "A note from your judge", std::nullopt, "Drink water"},
      {vantle::InterventionNudge{"  "}, "A gentle nudge", std::nullopt, "A gentle nudge."},
      {vantle::InterventionCover{"Back to work"}, "Screen covered", CoverMode::kCover, "Back to work"},
      {vantle::InterventionLock{"", 0}, "Locked for a moment", CoverMode::kLock, "Take a breath."},
      {vantle::InterventionHold{"  the judge is away"}, "Selk can't see right now", CoverMode::kHold,
       "  the judge is away"},
  };
  for (const Case& c : cases) {
    OverlayFixture f;
    auto [sender, receiver] = base::make_reply<base::Status>();
    (void)f.state.commands->try_send(OverlayShow{std::move(sender), c.intervention, std::int64_t{60'000}});
    overlay_dispatch(f.state);
    base::Reply<base::Status> reply = receiver.receive_for(std::chrono::milliseconds(0));
    ASSERT_EQ(reply.status, base::ReplyStatus::kAnswered) << c.title;
    EXPECT_TRUE(reply.value->ok()) << c.title;
    EXPECT_EQ(f.shown(), c.intervention) << c.title;
    if (c.mode) {
      ASSERT_TRUE(f.state.covers) << c.title;
      EXPECT_FALSE(f.state.toast);
      EXPECT_EQ(f.state.covers->mode, *c.mode);
      EXPECT_EQ(f.state.covers->title, c.title);
      EXPECT_EQ(f.state.covers->body, c.body);
      EXPECT_EQ(f.state.covers->deadline_ms,
                *c.mode == CoverMode::kLock ? std::optional<std::int64_t>(60'000) : std::nullopt);
    } else {
      ASSERT_TRUE(f.state.toast) << c.title;
      EXPECT_FALSE(f.state.covers);
      EXPECT_EQ(f.state.toast->title, c.title);
      EXPECT_EQ(f.state.toast->body, c.body);
    }
  }
}

TEST_F(OverlayWindowsTest, ClearTakesEverythingDownAndAnswers) {
  ASSERT_TRUE(dispatch_show(vantle::InterventionCover{"x"}).ok());
  EXPECT_TRUE(dispatch_clear());
  EXPECT_FALSE(state.covers);
  EXPECT_TRUE(covers().empty());
  EXPECT_FALSE(shown());
  EXPECT_FALSE(flags.covered);
  EXPECT_FALSE(state.hook);
  EXPECT_EQ(windows.timers.count({kControl, kEnforcementTimer}), 0u);
  ASSERT_TRUE(dispatch_show(vantle::InterventionNudge{"x"}).ok());
  EXPECT_TRUE(dispatch_clear());
  EXPECT_FALSE(state.toast);
  EXPECT_TRUE(windows.of_class("SelkVantleToast").empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayWindowsTest, ToastSitsAtTheTopRightOfTheFirstWorkAreaAndStartsFading) {
  set_displays({{1280, 0, 2560, 1024}, {0, 0, 1280, 800}});  // the first listed is primary
  ASSERT_TRUE(show_toast(state, "A gentle nudge", "Stretch", vantle::InterventionNudge{"Stretch"}).ok());
  const WindowHandle toast = state.toast->window;
  // Made at its unscaled place, then one line of body: s(56) + 17 = 73, raised to s(80).
  EXPECT_EQ(windows.log[0], "create SelkVantleToast 2160,16-2540,112 noactivate");
  for (const char* call : {"exclude ", "round ", "show "})
    EXPECT_EQ(windows.count(call + FakeOverlayWindows::hex(toast)), 1) << call;
  EXPECT_EQ(windows.count("alpha " + FakeOverlayWindows::hex(toast) + " 1"), 1);
  EXPECT_EQ(windows.windows.at(toast).rect, (ScreenRect{2164, 16, 2544, 96}));
  EXPECT_EQ(windows.timers.at({kControl, kToastFadeTimer}), 30u);
  EXPECT_EQ(shown(), Intervention(vantle::InterventionNudge{"Stretch"}));
}

TEST_F(OverlayWindowsTest, ToastHeightFollowsTheMeasuredBodyUpToItsLimit) {
  windows.dpi_value = 144;
  // 144 dpi: width s(380) = 570, body width 570 - 2 * s(14) = 528, 66 characters a line of 17.
  struct Case {
    std::size_t chars;
    std::int32_t height;
  };
  for (const Case& c : {Case{10, 120}, Case{66 * 4, 84 + 68}, Case{66 * 20, 84 + 180}}) {
    OverlayFixture f;
    f.windows.dpi_value = 144;
    ASSERT_TRUE(show_toast(f.state, "t", std::string(c.chars, 'a'), vantle::InterventionMessage{"a"}).ok());
    const ScreenRect r = f.windows.windows.at(f.state.toast->window).rect;
    EXPECT_EQ(r.bottom - r.top, c.height) << c.chars;
    EXPECT_EQ(r.right - r.left, 570);
  }
}

TEST_F(OverlayWindowsTest, ToastErrorsAndTheToastUnderCovers) {
  monitors.monitors.clear();
  EXPECT_EQ(show_toast(state, "t", "x", vantle::InterventionNudge{"x"}).error().message(),
            "no display for the reminder");
  set_displays({{0, 0, 1280, 800}});
  windows.creates_left = 0;
  EXPECT_EQ(show_toast(state, "t", "x", vantle::InterventionNudge{"x"}).error().message(),
            "could not create the reminder window: Not enough memory resources are available to process this "
            "command (os error 8)");
  EXPECT_FALSE(shown());

  windows.creates_left = 10;
  ASSERT_TRUE(
      show_cover(state, CoverMode::kCover, "c", "x", std::nullopt, vantle::InterventionCover{"x"}).ok());
  windows.log.clear();
  EXPECT_TRUE(show_toast(state, "t", "x", vantle::InterventionNudge{"x"}).ok());
  EXPECT_TRUE(windows.log.empty());
  EXPECT_EQ(shown(), Intervention(vantle::InterventionCover{"x"}));
}

TEST_F(OverlayWindowsTest, ToastFadesInStaysAndFadesOut) {
  ASSERT_TRUE(show_toast(state, "t", "x", vantle::InterventionNudge{"x"}).ok());
  const std::string toast = FakeOverlayWindows::hex(state.toast->window);
  struct Step {
    std::int64_t t;
    int alpha;
    bool raised;
  };
  std::int64_t at = 0;
  for (const Step& s : {Step{0, 1, true}, Step{74, 125, true}, Step{149, 253, true}, Step{150, 255, true},
                        Step{1999, 255, true}, Step{2000, 255, false}, Step{6149, 255, false},
                        Step{6150, 255, false}, Step{6549, 1, false}}) {
    clock.advance_ms(s.t - at);
    at = s.t;
    windows.log.clear();
    fade_toast(state);
    ASSERT_TRUE(state.toast) << s.t;
    EXPECT_EQ(windows.count("alpha " + toast + " " + std::to_string(s.alpha)), 1) << s.t;
    EXPECT_EQ(windows.count("raise " + toast), s.raised ? 1 : 0) << s.t;
  }
  clock.advance_ms(1);
  fade_toast(state);
  EXPECT_FALSE(state.toast);
  EXPECT_EQ(windows.count("destroy " + toast), 1);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(events().empty());
  // A late tick with no toast stops the timer.
  windows.log.clear();
  fade_toast(state);
  EXPECT_EQ(windows.log, std::vector<std::string>{"kill timer 0x10 2"});
}

TEST_F(OverlayWindowsTest, TakingTheToastDownKeepsWhatWasPublishedSince) {
  ASSERT_TRUE(show_toast(state, "t", "x", vantle::InterventionNudge{"x"}).ok());
  publish_shown(state, vantle::InterventionMessage{"x"});  // same text, another kind
  destroy_toast(state);
  EXPECT_EQ(shown(), Intervention(vantle::InterventionMessage{"x"}));

  ASSERT_TRUE(show_toast(state, "t", "y", vantle::InterventionNudge{"y"}).ok());
  const WindowHandle toast = state.toast->window;
  toast_clicked(state);
  EXPECT_FALSE(windows.is_window(toast));
  EXPECT_FALSE(shown());
  ASSERT_EQ(events().size(), 1u);
}

TEST_F(OverlayWindowsTest, CoversOnePerDisplayTheFirstActivatableAndDefended) {
  set_displays({{0, 0, 1280, 800}, {1280, 0, 3200, 1080}});
  ASSERT_TRUE(show_toast(state, "t", "x", vantle::InterventionNudge{"x"}).ok());
  const WindowHandle other = windows.add_foreign({0, 0, 500, 500}, 77, false);
  windows.windows[other].thread = 31;
  windows.foreground = other;
  processes.paths[77] = "C:\\Apps\\game.exe";
  windows.log.clear();
  ASSERT_TRUE(show_cover(state, CoverMode::kLock, "Locked for a moment", "Rest", std::int64_t{90'000},
                         vantle::InterventionLock{"Rest", 5})
                  .ok());
  ASSERT_EQ(state.covers->windows.size(), 2u);
  const CoverWindow& a = state.covers->windows[0];
  const CoverWindow& b = state.covers->windows[1];
  EXPECT_TRUE(a.primary);
  EXPECT_FALSE(b.primary);
  EXPECT_EQ(a.monitor, (ScreenRect{0, 0, 1280, 800}));
  EXPECT_EQ(b.monitor, (ScreenRect{1280, 0, 3200, 1080}));
  EXPECT_EQ(state.covers->displays, (std::vector<ScreenRect>{{0, 0, 1280, 800}, {1280, 0, 3200, 1080}}));
  const std::string ha = FakeOverlayWindows::hex(a.window), hb = FakeOverlayWindows::hex(b.window);
  const std::vector<std::string> expected = {
      "destroy 0x101",  // the toast
      "kill timer 0x10 2",
      "minimize " + FakeOverlayWindows::hex(other),
      "create SelkVantleCover 0,0-1280,800",
      "exclude " + ha,
      "show " + ha,
      "place " + ha + " 0,0-1280,800",
      "create SelkVantleCover 1280,0-3200,1080 noactivate",
      "exclude " + hb,
      "show " + hb,
      "place " + hb + " 1280,0-3200,1080",
      "hook",
      "attach 7 31",
      "top " + ha,
      "foreground " + ha,
      "focus " + ha,
      "detach 7 31",
      "timer 0x10 1 250",
  };
  EXPECT_EQ(windows.log, expected);
  EXPECT_TRUE(flags.covered);
  EXPECT_EQ(state.covers->last_raise_ms, 0);
  EXPECT_FALSE(state.toast);
  EXPECT_EQ(shown(), Intervention(vantle::InterventionLock{"Rest", 5}));
}

TEST_F(OverlayWindowsTest, MinimizesOnlyAnotherProgramsWindowWhenCoversComeUp) {
  struct Case {
    std::string name;
    CoverMode mode;
    std::uint32_t pid;
    std::string class_name;
    std::string exe;
    bool covers_up;
    bool minimized;
  };
  const Case cases[] = {
      {"a game under a cover", CoverMode::kCover, 77, "Game", "C:\\Apps\\game.exe", false, true},
      {"a game under a lock", CoverMode::kLock, 77, "Game", "C:\\Apps\\game.exe", false, true},
      {"never for a hold", CoverMode::kHold, 77, "Game", "C:\\Apps\\game.exe", false, false},
      {"not when covers were up", CoverMode::kCover, 77, "Game", "C:\\Apps\\game.exe", true, false},
      {"not this program", CoverMode::kCover, FakeOverlayWindows::kOwnPid, "Main", "C:\\Selk\\selk-app.exe",
       false, false},
      {"not the taskbar", CoverMode::kCover, 78, "Shell_TrayWnd", "C:\\Windows\\explorer.exe", false, false},
      {"not the lock screen", CoverMode::kCover, 79, "Windows.UI.Core.CoreWindow",
       "C:\\Windows\\SystemApps\\Microsoft.LockApp_cw5n1h2txyewy\\LockApp.exe", false, false},
  };
  for (const Case& c : cases) {
    OverlayFixture f;
    if (c.covers_up) {
      ASSERT_TRUE(
          show_cover(f.state, CoverMode::kHold, "h", "x", std::nullopt, vantle::InterventionHold{"x"}).ok());
    }
    const WindowHandle fg = f.windows.add_foreign({0, 0, 100, 100}, c.pid, false);
    f.windows.windows[fg].class_name = c.class_name;
    f.processes.paths[c.pid] = c.exe;
    f.windows.foreground = fg;
    ASSERT_TRUE(
        show_cover(f.state, c.mode, "t", "x", std::int64_t{1000}, vantle::InterventionCover{"x"}).ok());
    EXPECT_EQ(f.windows.count("minimize"), c.minimized ? 1 : 0) << c.name;
  }
}

TEST_F(OverlayWindowsTest, TheSameCoverAgainKeepsItsDelayAndOutlineANewTextRestartsThem) {
  ASSERT_TRUE(show_cover(state, CoverMode::kCover, "Screen covered", "Back to work", std::nullopt,
                         vantle::InterventionCover{"Back to work"})
                  .ok());
  clock.advance_ms(900);
  cover_key_down(state, 0x09, false);  // Tab: the outline
  ASSERT_TRUE(state.covers->focus_outline);
  const std::vector<WindowHandle> made = covers();
  windows.log.clear();

  ASSERT_TRUE(show_cover(state, CoverMode::kCover, "Screen covered", "Back to work", std::nullopt,
                         vantle::InterventionCover{"Back to work"})
                  .ok());
  EXPECT_EQ(covers(), made);
  EXPECT_EQ(windows.count("repaint"), 0);
  EXPECT_EQ(windows.count("create"), 0);
  EXPECT_TRUE(state.covers->focus_outline);
  EXPECT_EQ(state.covers->shown_at_ms, 0);

  ASSERT_TRUE(show_cover(state, CoverMode::kCover, "Screen covered", "Another text", std::nullopt,
                         vantle::InterventionCover{"Another text"})
                  .ok());
  EXPECT_EQ(covers(), made);
  EXPECT_EQ(windows.count("repaint"), 1);
  EXPECT_FALSE(state.covers->focus_outline);
  EXPECT_EQ(state.covers->shown_at_ms, 900);
  cover_key_down(state, 0x0D, false);  // Enter 0 ms after the change: ignored
  EXPECT_TRUE(state.covers);
  EXPECT_EQ(shown(), Intervention(vantle::InterventionCover{"Another text"}));

  // A lock with another deadline counts as changed, and its countdown is computed anew.
  ASSERT_TRUE(show_cover(state, CoverMode::kLock, "Locked", "Another text", std::int64_t{5000},
                         vantle::InterventionLock{"Another text", 1})
                  .ok());
  EXPECT_EQ(cover_lower_line(state), "Unlocks in 0:05");
  ASSERT_TRUE(show_cover(state, CoverMode::kLock, "Locked", "Another text", std::int64_t{65'000},
                         vantle::InterventionLock{"Another text", 2})
                  .ok());
  EXPECT_EQ(cover_lower_line(state), "Unlocks in 1:05");
}

TEST_F(OverlayWindowsTest, CoverWindowsThatCannotBeMade) {
  monitors.monitors.clear();
  EXPECT_EQ(show_cover(state, CoverMode::kCover, "t", "x", std::nullopt, vantle::InterventionCover{"x"})
                .error()
                .message(),
            "no displays to cover");
  set_displays({{0, 0, 1280, 800}, {1280, 0, 2560, 800}});
  windows.creates_left = 0;
  EXPECT_EQ(
      show_cover(state, CoverMode::kCover, "t", "x", std::nullopt, vantle::InterventionCover{"x"})
          .error()
          .message(),
      "could not create a cover window: Not enough memory resources are available to process this command "
      "(os error 8)");
  EXPECT_FALSE(state.covers);
  EXPECT_FALSE(flags.covered);
  EXPECT_FALSE(shown());
  // The first display's cover made, the second's not: what was made stays up.
  windows.creates_left = 1;
  EXPECT_TRUE(
      show_cover(state, CoverMode::kCover, "t", "x", std::nullopt, vantle::InterventionCover{"x"}).ok());
  ASSERT_TRUE(state.covers);
  EXPECT_EQ(state.covers->windows.size(), 1u);
  EXPECT_TRUE(flags.covered);
  EXPECT_EQ(shown(), Intervention(vantle::InterventionCover{"x"}));
}

TEST_F(OverlayWindowsTest, TheButtonDismissesOnlyWhenPressedAndReleasedOnIt) {
  struct Case {
    std::string name;
    CoverMode mode;
    ScreenPoint down, up;
    bool dismissed;
  };
  const Case cases[] = {
      {"press and release on it", CoverMode::kCover, {540, 500}, {739, 543}, true},
      {"released beside it", CoverMode::kCover, {600, 520}, {740, 520}, false},
      {"pressed beside it", CoverMode::kCover, {539, 520}, {600, 520}, false},
      {"a lock has no button to press", CoverMode::kLock, {600, 520}, {600, 520}, false},
      {"nor a hold", CoverMode::kHold, {600, 520}, {600, 520}, false},
  };
  for (const Case& c : cases) {
    OverlayFixture f;
    ASSERT_TRUE(
        show_cover(f.state, c.mode, "t", "x", std::int64_t{60'000}, vantle::InterventionCover{"x"}).ok());
    const WindowHandle w = f.state.covers->windows.front().window;
    cover_painted(f.state, w, true, {540, 500, 740, 544});
    (void)cover_button_down(f.state, w, c.down.x, c.down.y);
    cover_button_up(f.state, w, c.up.x, c.up.y);
    EXPECT_EQ(!f.state.covers, c.dismissed) << c.name;
    EXPECT_EQ(f.events().size(), c.dismissed ? 1u : 0u) << c.name;
    if (c.dismissed) {
      EXPECT_FALSE(f.shown()) << c.name;
      EXPECT_TRUE(f.covers().empty()) << c.name;
      EXPECT_FALSE(f.flags.covered) << c.name;
    } else {
      EXPECT_FALSE(f.state.covers->pressed) << c.name;
    }
  }
}

TEST_F(OverlayWindowsTest, ThePointerOverTheButtonRepaintsOnlyWhenItChanges) {
  ASSERT_TRUE(
      show_cover(state, CoverMode::kCover, "t", "x", std::nullopt, vantle::InterventionCover{"x"}).ok());
  paint_button();
  const WindowHandle w = first_cover();
  windows.log.clear();
  cover_mouse_move(state, w, 600, 520);
  cover_mouse_move(state, w, 610, 520);
  EXPECT_TRUE(state.covers->hover);
  EXPECT_TRUE(cover_over_button(state, w, 610, 520));
  cover_mouse_move(state, w, 10, 10);
  cover_mouse_leave(state, w);
  EXPECT_FALSE(state.covers->hover);
  EXPECT_EQ(windows.count("repaint"), 2);
  // The hand shows over a cover's button only.
  ASSERT_TRUE(
      show_cover(state, CoverMode::kHold, "t", "x", std::nullopt, vantle::InterventionHold{"x"}).ok());
  EXPECT_FALSE(cover_over_button(state, w, 610, 520));
}

TEST_F(OverlayWindowsTest, KeysDismissACoverOnlyAfterTheDelayAndNeverWhenRepeated) {
  struct Case {
    std::string name;
    CoverMode mode;
    std::int64_t after_ms;
    std::uint32_t key;
    bool repeated;
    bool dismissed;
  };
  const Case cases[] = {
      {"Enter at 799 ms", CoverMode::kCover, 799, 0x0D, false, false},
      {"Enter at 800 ms", CoverMode::kCover, 800, 0x0D, false, true},
      {"Space", CoverMode::kCover, 1000, 0x20, false, true},
      {"a held-down Enter", CoverMode::kCover, 1000, 0x0D, true, false},
      {"Escape", CoverMode::kCover, 1000, 0x1B, false, false},
      {"Enter on a lock", CoverMode::kLock, 1000, 0x0D, false, false},
      {"Enter on a hold", CoverMode::kHold, 1000, 0x0D, false, false},
  };
  for (const Case& c : cases) {
    OverlayFixture f;
    ASSERT_TRUE(
        show_cover(f.state, c.mode, "t", "x", std::int64_t{60'000}, vantle::InterventionCover{"x"}).ok());
    f.clock.advance_ms(c.after_ms);
    cover_key_down(f.state, c.key, c.repeated);
    EXPECT_EQ(!f.state.covers, c.dismissed) << c.name;
    EXPECT_EQ(f.events().size(), c.dismissed ? 1u : 0u) << c.name;
  }
}

TEST_F(OverlayWindowsTest, TheLowerLineByMode) {
  ASSERT_TRUE(
      show_cover(state, CoverMode::kHold, "t", "x", std::nullopt, vantle::InterventionHold{"x"}).ok());
  EXPECT_EQ(cover_lower_line(state), "This lifts as soon as Selk can see and check again.");
  ASSERT_TRUE(
      show_cover(state, CoverMode::kCover, "t", "x", std::nullopt, vantle::InterventionCover{"x"}).ok());
  EXPECT_EQ(cover_lower_line(state), "");
  ASSERT_TRUE(
      show_cover(state, CoverMode::kLock, "t", "x", std::int64_t{61'001}, vantle::InterventionLock{"x", 0})
          .ok());
  EXPECT_EQ(cover_lower_line(state), "Unlocks in 1:02");
  clock.advance_ms(5000);
  EXPECT_EQ(cover_lower_line(state), "Unlocks in 1:02");  // cached until the pass refreshes it
  ASSERT_TRUE(
      show_cover(state, CoverMode::kLock, "t", "y", std::nullopt, vantle::InterventionLock{"y", 0}).ok());
  EXPECT_EQ(cover_lower_line(state), "Unlocking\u2026");
}

TEST_F(OverlayWindowsTest, ShuttingDownTakesEverythingDownWithoutAnEvent) {
  ASSERT_TRUE(
      show_cover(state, CoverMode::kCover, "t", "x", std::nullopt, vantle::InterventionCover{"x"}).ok());
  overlay_shut_down(state);
  EXPECT_FALSE(state.covers);
  EXPECT_TRUE(covers().empty());
  EXPECT_FALSE(shown());
  EXPECT_TRUE(events().empty());
}

TEST(OverlayBorrowTest, AHandlerInsideAHandlerFindsTheStateInUse) {
  OverlayState state;
  {
    OverlayBorrow none;
    EXPECT_FALSE(none);  // nothing installed
  }
  install_overlay_state(&state);
  {
    OverlayBorrow outer;
    ASSERT_TRUE(outer);
    EXPECT_EQ(&*outer, &state);
    OverlayBorrow inner;
    EXPECT_FALSE(inner);
  }
  {
    OverlayBorrow again;
    EXPECT_TRUE(again);
  }
  uninstall_overlay_state();
  OverlayBorrow gone;
  EXPECT_FALSE(gone);
}

}  // namespace
}  // namespace selk::app::platform
