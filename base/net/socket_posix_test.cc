#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/net/socket.h"

namespace selk::base::net {
namespace {

using Clock = std::chrono::steady_clock;

// Linux spreads a shared port among its sockets, so a group is as many sockets as asked; a group
// of one is a plain socket.
TEST(UdpSocketPosixTest, AGroupIsAsManySocketsAsAsked) {
  for (size_t count : {1, 4}) {
    auto group = UdpSocket::bind_group({IpAddress::v4_loopback(), 0}, count);
    ASSERT_TRUE(group.ok()) << group.error().message();
    EXPECT_EQ(group->size(), count);
  }
}

// The group spreads each datagram on its own, not by its sender: one sender's datagrams reach
// every socket (spread by sender they would all reach one).
TEST(UdpSocketPosixTest, OneSendersDatagramsReachEverySocketOfAGroup) {
  auto group = UdpSocket::bind_group({IpAddress::v4_loopback(), 0}, 4);
  ASSERT_TRUE(group.ok()) << group.error().message();
  const SocketAddress port = *group->front().local_address();
  std::vector<UdpSocket*> polled;
  for (UdpSocket& s : *group) {
    ASSERT_TRUE(s.set_nonblocking().ok());
    polled.push_back(&s);
  }
  auto sender = UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(sender.ok());
  // Paced, so that no socket's buffer overflows before it is read.
  constexpr int kSent = 200;
  std::vector<int> per_socket(group->size(), 0);
  int received = 0;
  std::vector<uint8_t> buf(8);
  const uint8_t byte = 1;
  for (int i = 0; i < kSent; ++i) ASSERT_TRUE(sender->send_to({&byte, 1}, port).ok());
  for (auto until = Clock::now() + std::chrono::seconds(5); received < kSent && Clock::now() < until;) {
    auto ready = wait_any_readable(polled, 200);
    ASSERT_TRUE(ready.ok()) << ready.error().message();
    for (size_t at : *ready) {
      for (auto n = polled[at]->receive(buf); n.ok(); n = polled[at]->receive(buf)) {
        ++per_socket[at];
        ++received;
      }
    }
  }
  EXPECT_EQ(received, kSent);
  // Each socket misses all 200 with a chance of (3/4)^200.
  EXPECT_TRUE(std::all_of(per_socket.begin(), per_socket.end(), [](int n) { return n > 0; }))
      << per_socket[0] << " " << per_socket[1] << " " << per_socket[2] << " " << per_socket[3];
}

// Where the system batches, one call takes every datagram already waiting, up to the slots given.
TEST(UdpSocketPosixTest, OneBatchTakesEveryDatagramWaiting) {
  auto server = UdpSocket::bind({IpAddress::v4_loopback(), 0});
  auto client = UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(server.ok() && client.ok());
  ASSERT_TRUE(server->set_receive_timeout(2000).ok());
  for (uint8_t i = 0; i < 7; ++i) ASSERT_TRUE(client->send_to({&i, 1}, *server->local_address()).ok());
  std::vector<std::vector<uint8_t>> buffers(5, std::vector<uint8_t>(4));
  std::vector<ReceivedDatagram> slots(5);
  for (size_t i = 0; i < slots.size(); ++i) slots[i].buffer = buffers[i];
  // Loopback queues each datagram before its send returns.
  auto n = server->receive_batch(slots);
  ASSERT_TRUE(n.ok()) << n.error().message();
  ASSERT_EQ(*n, 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(slots[i].buffer[0], i);
  n = server->receive_batch(slots);
  ASSERT_TRUE(n.ok()) << n.error().message();
  ASSERT_EQ(*n, 2u);
  EXPECT_EQ(slots[1].buffer[0], 6);
}

}  // namespace
}  // namespace selk::base::net
