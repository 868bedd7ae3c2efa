#include <gtest/gtest.h>

#include "base/net/socket.h"

namespace selk::base::net {
namespace {

// Linux spreads a shared port among its sockets, so a group is as many sockets as asked; a group
// of one is a plain socket.
TEST(UdpSocketPosixTest, AGroupIsAsManySocketsAsAsked) {
  for (size_t count : {1, 4}) {
    auto group = UdpSocket::bind_group({IpAddress::v4_loopback(), 0}, count);
    ASSERT_TRUE(group.ok()) << group.error().message();
    EXPECT_EQ(group->size(), count);
  }
}

}  // namespace
}  // namespace selk::base::net
