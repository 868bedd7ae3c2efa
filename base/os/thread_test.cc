#include "base/os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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

// Waits (bounded) until `done` holds.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(JoinedThreadsTest, FinishedThreadsAreReapedAndTheRestWaitedForAtTheEnd) {
  std::atomic<bool> release{false};
  std::atomic<int> finished{0};
  {
    JoinedThreads threads;
    // A move-only body, as a session owning its connection is.
    auto owned = std::make_unique<int>(7);
    ASSERT_TRUE(threads
                    .start("selk-held",
                           [&, owned = std::move(owned)] {
                             while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             finished += *owned;
                           })
                    .ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(threads.start("selk-quick", [&] { ++finished; }).ok());
    ASSERT_TRUE(eventually([&] { return threads.running() == 1; }));
    EXPECT_EQ(threads.held(), 4u);
    threads.reap();
    EXPECT_EQ(threads.held(), 1u);  // the one still running is not waited for
    EXPECT_EQ(finished.load(), 3);
    // A start reaps too.
    ASSERT_TRUE(threads.start("selk-quick", [&] { ++finished; }).ok());
    ASSERT_TRUE(eventually([&] { return threads.running() == 1; }));
    ASSERT_TRUE(threads.start("selk-quick", [] {}).ok());
    EXPECT_LE(threads.held(), 2u);
    release = true;
  }  // the owner goes: every thread has been joined, the held one's body has returned
  EXPECT_EQ(finished.load(), 11);
}

TEST(JoinedThreadsTest, JoinAllWaitsForARunningBodyAndAMovedOwnerKeepsItsThreads) {
  std::atomic<bool> ran{false};
  JoinedThreads moved;
  {
    JoinedThreads threads;
    ASSERT_TRUE(threads
                    .start("selk-slow",
                           [&] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(50));
                             ran = true;
                           })
                    .ok());
    moved = std::move(threads);
  }
  EXPECT_EQ(moved.held(), 1u);
  moved.join_all();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(moved.held(), 0u);
  EXPECT_EQ(moved.running(), 0u);
}

}  // namespace
}  // namespace selk::base
