#include "guardian/common/console/canary_probe.h"

#include <array>

#include "base/net/socket.h"
#include "guardian/common/dns/query.h"
#include "guardian/common/dns/wire.h"

namespace selk::guardian {

bool resolver_refuses_canary(const base::net::SocketAddress& resolver, int64_t timeout_ms) {
  base::Result<base::net::UdpSocket> socket =
      base::net::UdpSocket::bind(base::net::SocketAddress{base::net::IpAddress::v4_loopback(), 0});
  if (!socket.ok()) return false;
  if (!socket->set_receive_timeout(timeout_ms).ok()) return false;
  const dns::Bytes query = dns::build_dns_query(kCanaryQueryId, dns::kEncryptedDnsCanary, 1);
  if (!socket->send_to(query, resolver).ok()) return false;
  std::array<uint8_t, 512> reply{};
  base::Result<size_t> got = socket->receive(reply);
  if (!got.ok()) return false;
  return *got >= 4 && (reply[3] & 0x0F) == 3;
}

}  // namespace selk::guardian
