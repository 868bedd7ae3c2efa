// The self-test's look at the local resolver: does it answer the browsers' encrypted-DNS canary
// with a name error, which keeps the browsers' own DNS-over-HTTPS off?
//
// Thread: any; blocks for at most the receive time-out.
#pragma once

#include <cstdint>

#include "base/net/ip_address.h"

namespace selk::guardian {

inline constexpr uint16_t kCanaryQueryId = 0x4545;
inline constexpr int64_t kCanaryTimeoutMs = 2000;

// Sends one A query for the canary (id 0x4545, recursion desired) from a UDP socket bound to
// 127.0.0.1 on a port the system picks to `resolver`, and takes one reply of at most 512 bytes.
// True when the reply is at least 4 bytes long and its response code (the low four bits of the
// fourth byte) is 3; the rest of the reply is not examined. Failing to bind, to set the time-out,
// to send or to receive (the time-out included) gives false.
bool resolver_refuses_canary(const base::net::SocketAddress& resolver, int64_t timeout_ms = kCanaryTimeoutMs);

}  // namespace selk::guardian
