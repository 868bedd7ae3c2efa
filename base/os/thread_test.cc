#include "base/os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace selk::base {
namespace {

TEST(ThreadTest, RunsTheBodyWithTheStackAsked) {
  std::atomic<int> ran{0};
  auto t = start_thread("selk-test-thread", std::size_t{8} << 20, [&] {
    // A frame this large fails on a default Windows stack of 1 MiB.
    volatile char big[4 << 20];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    ran = big[0] + big[sizeof big - 1];
  });
  ASSERT_TRUE(t.ok()) << t.error().message();
  t->join();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_FALSE(t->joinable());
}

TEST(ThreadTest, ADetachedThreadStillRuns) {
  std::atomic<bool> ran{false};
  {
    auto t = start_thread("selk-detached", 0, [&] { ran = true; });
    ASSERT_TRUE(t.ok());
  }  // dropped: detached
  for (int i = 0; i < 1000 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace selk::base
