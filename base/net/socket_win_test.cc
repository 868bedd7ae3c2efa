#include <gtest/gtest.h>

#include "base/net/socket.h"

namespace selk::base::net {
namespace {

// Winsock spreads no port among sockets (and a shared port could be taken over), so a group is
// one socket, however many are asked.
TEST(UdpSocketWinTest, AGroupIsOneSocket) {
  auto group = UdpSocket::bind_group({IpAddress::v4_loopback(), 0}, 4);
  ASSERT_TRUE(group.ok()) << group.error().message();
  EXPECT_EQ(group->size(), 1u);
}

}  // namespace
}  // namespace selk::base::net
