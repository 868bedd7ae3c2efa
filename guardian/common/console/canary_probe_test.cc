#include "guardian/common/console/canary_probe.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <thread>
#include <vector>

#include "base/net/socket.h"
#include "guardian/common/dns/query.h"
#include "guardian/common/dns/wire.h"

namespace selk::guardian {
namespace {

using base::net::IpAddress;
using base::net::SocketAddress;
using base::net::UdpSocket;

struct CanaryCase {
  const char* name;
  std::optional<std::vector<uint8_t>> reply;  // none: the resolver stays silent
  bool refused;
};

// Answers one query with the case's bytes, the query's id put in front of them.
class CanaryProbeTest : public ::testing::TestWithParam<CanaryCase> {};

TEST_P(CanaryProbeTest, PassesOnlyOnANameError) {
  const CanaryCase& c = GetParam();
  UdpSocket server = UdpSocket::bind({IpAddress::v4_loopback(), 0}).value();
  ASSERT_TRUE(server.set_receive_timeout(3000).ok());
  const SocketAddress at = server.local_address().value();
  std::vector<uint8_t> query;
  std::thread resolver([&] {
    std::array<uint8_t, 512> buffer{};
    SocketAddress from;
    base::Result<size_t> got = server.receive_from(buffer, from);
    if (!got.ok()) return;
    query.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    if (c.reply) (void)server.send_to(*c.reply, from);
  });
  EXPECT_EQ(resolver_refuses_canary(at, 300), c.refused);
  resolver.join();
  EXPECT_EQ(query, dns::build_dns_query(0x4545, dns::kEncryptedDnsCanary, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CanaryProbeTest,
    ::testing::Values(
        // Only the low four bits of the fourth byte count; the id is not compared.
        CanaryCase{"NameError", std::vector<uint8_t>{0x12, 0x34, 0x81, 0x83}, true},
        CanaryCase{"NameErrorWithOtherFlags", std::vector<uint8_t>{0, 0, 0x85, 0xB3, 0, 1}, true},
        CanaryCase{"Refused", std::vector<uint8_t>{0x45, 0x45, 0x81, 0x85}, false},
        CanaryCase{"AnAddress", std::vector<uint8_t>{0x45, 0x45, 0x81, 0x80}, false},
        CanaryCase{"TooShort", std::vector<uint8_t>{0x45, 0x45, 0x81}, false},
        CanaryCase{"Silence", std::nullopt, false}),
    [](const ::testing::TestParamInfo<CanaryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace selk::guardian
