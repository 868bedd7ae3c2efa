// The conversion between SocketAddress and the system's sockaddr_storage, written once for both
// socket files. POSIX and Winsock lay the two families out alike (sockaddr_in, sockaddr_in6, the
// port and flow label in network order); what differs is only where the types are declared, so
// this header is included by socket_posix.cc and socket_win.cc after their own system headers and
// includes none itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "base/net/ip_address.h"

namespace selk::base::net::sys {

// Fills `out` (zeroed first) and returns the length of the filled form.
inline size_t to_sockaddr(const SocketAddress& a, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  if (a.ip.is_v4()) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&out);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(a.port);
    std::memcpy(&sin->sin_addr, a.ip.bytes().data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&out);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_port = htons(a.port);
  sin6->sin6_flowinfo = htonl(a.flow_label);
  sin6->sin6_scope_id = a.scope_id;
  std::memcpy(&sin6->sin6_addr, a.ip.bytes().data(), 16);
  return sizeof(sockaddr_in6);
}

// The address in `in`; a family other than IPv4 and IPv6 gives the default SocketAddress.
inline SocketAddress from_sockaddr(const sockaddr_storage& in) {
  SocketAddress a;
  if (in.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&in);
    std::array<uint8_t, 4> b{};
    std::memcpy(b.data(), &sin->sin_addr, 4);
    a.ip = IpAddress::v4(b);
    a.port = ntohs(sin->sin_port);
  } else if (in.ss_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&in);
    std::array<uint8_t, 16> b{};
    std::memcpy(b.data(), &sin6->sin6_addr, 16);
    a.ip = IpAddress::v6(b);
    a.port = ntohs(sin6->sin6_port);
    a.flow_label = ntohl(sin6->sin6_flowinfo);
    a.scope_id = sin6->sin6_scope_id;
  }
  return a;
}

}  // namespace selk::base::net::sys
