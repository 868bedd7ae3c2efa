#include "base/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace selk::base {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, BoundedCapacityRefusesWhenFull) {
  Channel<int> ch(2);
  EXPECT_EQ(ch.try_send(1), SendResult::kSent);
  EXPECT_EQ(ch.try_send(2), SendResult::kSent);
  EXPECT_EQ(ch.try_send(3), SendResult::kFull);
  EXPECT_EQ(ch.send_for(3, 10ms), SendResult::kFull);
  EXPECT_EQ(ch.try_receive(), 1);
  EXPECT_EQ(ch.try_send(3), SendResult::kSent);
}

TEST(ChannelTest, ReceiveWaitIsBounded) {
  Channel<int> ch;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ch.receive_for(30ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

TEST(ChannelTest, CloseWakesReceiverButKeepsQueuedItems) {
  Channel<int> ch;
  ASSERT_EQ(ch.try_send(7), SendResult::kSent);
  ch.close();
  EXPECT_EQ(ch.try_send(8), SendResult::kClosed);
  EXPECT_EQ(ch.receive_for(1s), 7);
  EXPECT_EQ(ch.receive_for(10s), std::nullopt);  // closed and empty: returns at once
}

TEST(ChannelTest, ItemsCrossThreadsInOrder) {
  Channel<int> ch(4);
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) ASSERT_EQ(ch.send_for(i, 5s), SendResult::kSent);
    ch.close();
  });
  int expected = 0;
  while (auto v = ch.receive_for(5s)) EXPECT_EQ(*v, expected++);
  producer.join();
  EXPECT_EQ(expected, 100);
}

}  // namespace
}  // namespace selk::base
