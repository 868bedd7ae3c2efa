// The operating-system edge of the socket classes: one file per platform implements these
// (socket_posix.cc, socket_win.cc). Error texts follow the form of socket.h; `op` names the
// operation in them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/net/ip_address.h"
#include "base/net/socket.h"
#include "base/result.h"

namespace selk::base::net::sys {

using Native = SocketHandle::Native;

enum class Kind { kDatagram, kStream };

Result<SocketHandle> open(IpFamily family, Kind kind);
void close(Native s);
Status bind(Native s, const SocketAddress& local);
Status listen(Native s, int backlog);
Result<SocketHandle> accept(Native s);
Status connect(Native s, const SocketAddress& peer);
// A connect that gives up after `ms` with "connect: timed out"; the socket stays blocking.
Status connect_within(Native s, const SocketAddress& peer, int64_t ms);
Status set_timeout(Native s, bool receive, int64_t ms);
Status set_nonblocking(Native s);
// Whether datagram sockets that share one port get its datagrams spread among them.
bool spreads_shared_port();
// Lets the socket share its port (before bind); only where spreads_shared_port().
Status share_port(Native s);
// Has the system give each datagram of a shared port to one of its `count` sockets at random
// rather than by its sender; `first` is the group's first socket, all `count` bound. Only where
// spreads_shared_port().
Status spread_at_random(Native first, size_t count);
// `to` null: the connected peer.
Result<size_t> send(Native s, std::span<const uint8_t> data, const SocketAddress* to, const char* op);
// `from` null: no sender wanted. For a datagram socket a datagram larger than `data` is an error.
Result<size_t> receive(Native s, Kind kind, std::span<uint8_t> data, SocketAddress* from, const char* op);
// Datagrams into `slots` (at most kMaxDatagramBatch), as UdpSocket::receive_batch; the first waits.
Result<size_t> receive_batch(Native s, std::span<ReceivedDatagram> slots);
// As UdpSocket::send_batch.
Status send_batch(Native s, std::span<const DatagramToSend> datagrams);
Result<SocketAddress> local_address(Native s);
Result<SocketAddress> peer_address(Native s);
void shutdown_write(Native s);
// Whether the socket has something to read (or a connection to accept) within `ms` (0: now).
Result<bool> wait_readable(Native s, int64_t ms);
// The positions in `sockets` of those with something to read (or an error pending) within `ms`.
Result<std::vector<size_t>> wait_any_readable(std::span<const Native> sockets, int64_t ms);

}  // namespace selk::base::net::sys
