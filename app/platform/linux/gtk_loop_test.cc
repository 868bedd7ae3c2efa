#include "app/platform/linux/gtk_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace selk::app::linux_form {
namespace {

using namespace std::chrono_literals;

// The test's thread plays the loop's: it owns the context as the program's main thread does while
// it sets up, and runs the loop only when a test says so.
class GtkLoopTest : public ::testing::Test {
 protected:
  ~GtkLoopTest() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // Iterates the loop until `done` holds, at most 5 s.
  static void run_loop_until(const std::atomic<bool>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done.load() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  }

  LoopOwnership ownership_;
  const std::thread::id loop_thread_ = std::this_thread::get_id();
};

// The monitor's first pass and the tray's refresher hand work over while the main thread is still
// setting up, before it runs the loop: the work must wait for the loop's thread, not run on theirs.
TEST_F(GtkLoopTest, WorkHandedOverBeforeTheLoopRunsRunsOnTheLoopsThreadOnceItRuns) {
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread other([&] {
    post_to_loop([&] {
      ran_on = std::this_thread::get_id();
      ran.store(true);
    });
  });
  other.join();
  EXPECT_FALSE(ran.load()) << "ran on the handing thread";
  run_loop_until(ran);
  ASSERT_TRUE(ran.load());
  EXPECT_EQ(ran_on, loop_thread_);
}

TEST_F(GtkLoopTest, WorkHandedOverOnTheLoopsThreadRunsAtOnce) {
  bool ran = false;
  post_to_loop([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(
      call_on_loop([] { return base::Status(base::Error("refused")); }, 0ms, "no answer").error().message(),
      "refused");
}

TEST_F(GtkLoopTest, AWaitedCallAnswersWhatTheLoopRanOrNoAnswerInTime) {
  struct Case {
    const char* name;
    bool loop_runs;
    std::string want;
  };
  const Case cases[] = {
      {"the loop runs", true, "the loop's answer"},
      {"the loop is busy", false, "the overlay did not answer within 3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> answered{false};
    std::atomic<bool> ran{false};
    std::string got;
    std::thread::id ran_on;
    std::thread other([&] {
      base::Status s = call_on_loop(
          [&] {
            ran_on = std::this_thread::get_id();
            ran.store(true);
            return base::Status(base::Error("the loop's answer"));
          },
          c.loop_runs ? 5000ms : 50ms, "the overlay did not answer within 3 s");
      got = s.ok() ? "ok" : s.error().message();
      answered.store(true);
    });
    if (c.loop_runs) run_loop_until(answered);
    other.join();
    EXPECT_EQ(got, c.want);
    // Late or not, the work runs on the loop's thread only.
    run_loop_until(ran);
    EXPECT_EQ(ran_on, loop_thread_);
  }
}

}  // namespace
}  // namespace selk::app::linux_form
