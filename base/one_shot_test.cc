#include "base/one_shot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace selk::base {
namespace {

using namespace std::chrono_literals;

TEST(OneShotTest, AnswerArrivesAcrossThreads) {
  auto [sender, receiver] = make_reply<int>();
  std::thread t([s = std::move(sender)]() mutable { EXPECT_TRUE(s.send(7)); });
  Reply<int> r = receiver.receive_for(5s);
  t.join();
  EXPECT_EQ(r.status, ReplyStatus::kAnswered);
  EXPECT_EQ(r.value, 7);
}

TEST(OneShotTest, WaitEndsWithoutAnAnswer) {
  auto [sender, receiver] = make_reply<int>();
  EXPECT_EQ(receiver.receive_for(10ms).status, ReplyStatus::kTimedOut);
  { auto dropped = std::move(sender); }
  EXPECT_EQ(receiver.receive_for(5s).status, ReplyStatus::kClosed);
}

TEST(OneShotTest, LateAnswerIsDropped) {
  auto [sender, receiver] = make_reply<int>();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(1));
  EXPECT_FALSE(sender.send(2));  // a second send never delivers either
}

}  // namespace
}  // namespace selk::base
