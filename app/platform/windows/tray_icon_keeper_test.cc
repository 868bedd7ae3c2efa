#include "app/platform/windows/tray_icon_keeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selk::app::platform {
namespace {

// The shell's answers to the adds, in order: false as Shell_NotifyIconW(NIM_ADD) answers while
// Explorer's notification area is not up; true once it takes the icon.
struct Shell {
  std::vector<bool> answers;
  std::size_t asked = 0;
  bool add() { return asked < answers.size() ? answers[asked++] : (++asked, true); }
};

TEST(TrayIconKeeper, AnIconTheShellCannotTakeYetIsAddedLater) {
  enum Event { kTimer, kTaskbarCreated };
  struct Case {
    const char* name;
    std::vector<bool> answers;
    std::vector<Event> events;
    bool started;                  // the first attempt's outcome
    std::vector<bool> timer_runs;  // after each event
    bool added;
    std::size_t asked;
  };
  const std::vector<Case> cases = {
      {"the shell is up", {true}, {}, true, {}, true, 1},
      {"in on the second retry",
       {false, false, true},
       {kTimer, kTimer, kTimer},
       false,
       {true, false, false},
       true,
       3},
      {"in when the taskbar appears",
       {false, false, true},
       {kTimer, kTaskbarCreated, kTimer},
       false,
       {true, false, false},
       true,
       3},
      {"retries run out; the taskbar's arrival still adds it",
       {false, false, false, false, false, false, false, true},
       {kTimer, kTimer, kTimer, kTimer, kTimer, kTimer, kTimer, kTaskbarCreated},
       false,
       {true, true, true, true, true, false, false, false},
       true,
       8},
      {"Explorer restarted: the icon goes back", {true, true}, {kTaskbarCreated}, true, {false}, true, 2},
  };
  for (const Case& c : cases) {
    Shell shell{c.answers};
    TrayIconKeeper keeper([&shell] { return shell.add(); });
    EXPECT_EQ(keeper.start(), c.started) << c.name;
    std::vector<bool> runs;
    for (Event e : c.events)
      runs.push_back(e == kTimer ? keeper.on_retry_timer() : keeper.on_taskbar_created());
    EXPECT_EQ(runs, c.timer_runs) << c.name;
    EXPECT_EQ(keeper.added(), c.added) << c.name;
    EXPECT_EQ(shell.asked, c.asked) << c.name;
  }
}

}  // namespace
}  // namespace selk::app::platform
