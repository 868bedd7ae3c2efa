// UDP and TCP sockets, each owned by a move-only object that closes it.
//
// Errors are the operation's name, a colon and a space, and the system's message followed by
// " (os error {code})", for example "connect: Connection refused (os error 111)"; a time-out is
// always "{operation}: timed out" on every platform, with the code word `timed_out`
// (ask base::is_timed_out). On Windows, Winsock is started once, by the
// first socket a process opens, and stays up for the process's life.
//
// Threads: one object may be used by one thread at a time. Nothing here wakes a blocked call from
// another thread; loops that must stop use the time-outs and check their stop flag between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/net/ip_address.h"
#include "base/net/stream.h"
#include "base/result.h"
#include "base/timed_out.h"

namespace selk::base::net {

// The owner of one native socket (a file descriptor, or a Winsock SOCKET).
class SocketHandle {
 public:
  using Native = uintptr_t;
  static constexpr Native kInvalid = ~Native{0};

  SocketHandle() = default;
  explicit SocketHandle(Native native) : native_(native) {}
  SocketHandle(SocketHandle&& other) noexcept : native_(std::exchange(other.native_, kInvalid)) {}
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  ~SocketHandle() { reset(); }

  Native get() const { return native_; }
  bool valid() const { return native_ != kInvalid; }
  void reset();

 private:
  Native native_ = kInvalid;
};

// A slot of a batch receive: the buffer its datagram goes into, and what arrived there.
struct ReceivedDatagram {
  std::span<uint8_t> buffer;
  size_t size = 0;
  SocketAddress from;
};

// One datagram of a batch send: its bytes and where they go.
struct DatagramToSend {
  std::span<const uint8_t> bytes;
  SocketAddress to;
};

// The most datagrams one batch call moves; a longer span is served in part (receive) or in several
// calls (send).
inline constexpr size_t kMaxDatagramBatch = 64;

class UdpSocket {
 public:
  // A socket bound to `local` (port 0: any free port).
  static Result<UdpSocket> bind(const SocketAddress& local);
  // Sockets bound to one address and port, among which the system spreads the datagrams that
  // arrive there, so that as many threads can receive at once: `count` (at least 1) where the
  // platform spreads a shared port (Linux, SO_REUSEPORT; only programs of the same user can join
  // such a port), one where it does not (Windows). Each datagram goes to one of them at random
  // (a reuseport BPF program), so that one busy sender loads them all; a kernel that refuses the
  // program spreads them by sender. The first binds `local` (port 0: any
  // free port), the others its actual address. Errors: the first that fails, bind's or
  // setsockopt's; then no socket stays bound.
  static Result<std::vector<UdpSocket>> bind_group(const SocketAddress& local, size_t count);

  // Only datagrams from `peer` arrive afterwards, and `send` goes to it.
  Status connect(const SocketAddress& peer);
  // Bounds every later receive; `ms` must be positive (a smaller value is taken as 1).
  Status set_receive_timeout(int64_t ms);
  // Afterwards a receive that finds no datagram waiting fails at once with "receive: timed out",
  // so that a thread woken by `wait_any_readable` can read every datagram waiting without ever
  // blocking.
  Status set_nonblocking();

  Result<size_t> send(std::span<const uint8_t> datagram);
  Result<size_t> send_to(std::span<const uint8_t> datagram, const SocketAddress& to);
  // One datagram into `buffer`; a datagram larger than the buffer is the error
  // "receive: datagram larger than {n} bytes" (and is dropped).
  Result<size_t> receive(std::span<uint8_t> buffer);
  Result<size_t> receive_from(std::span<uint8_t> buffer, SocketAddress& from);
  // Fills up to `slots.size()` (at most kMaxDatagramBatch) slots with the datagrams waiting, in
  // their order of arrival, so that a busy socket costs one call per batch where the system has one
  // (Linux recvmmsg; Windows takes one datagram per call): the first is waited for as `receive_from`
  // waits, the others only taken when already there. Returns how many slots were filled (at
  // least one, unless `slots` is empty). A datagram larger than its slot's buffer is dropped and the
  // slots after it move up, each with its buffer; when it was the only one, the call fails as
  // `receive_from` does.
  Result<size_t> receive_batch(std::span<ReceivedDatagram> slots);
  // Sends each datagram to its address, in order (Linux sendmmsg; Windows one call each). One the
  // system refuses is skipped and the rest still go; the error is the first refusal's, worded as
  // `send_to`'s.
  Status send_batch(std::span<const DatagramToSend> datagrams);

  Result<SocketAddress> local_address() const;

 private:
  friend Result<std::vector<size_t>> wait_any_readable(std::span<UdpSocket* const>, int64_t);
  explicit UdpSocket(SocketHandle handle) : handle_(std::move(handle)) {}
  SocketHandle handle_;
};

// Waits at most `timeout_ms` (0 or less: not at all) until at least one of `sockets` has a datagram
// or an error (an ICMP refusal on a connected socket) to receive, so that one thread can wait for
// many peers at once; the next `receive` on such a socket does not wait. Returns the positions of
// the ready sockets in ascending order, empty when the time ran out. Errors: "poll: {system error}".
// The sockets must stay open for the call; any thread.
Result<std::vector<size_t>> wait_any_readable(std::span<UdpSocket* const> sockets, int64_t timeout_ms);

class TcpStream final : public Stream {
 public:
  // Connects within `timeout_ms` (positive).
  static Result<TcpStream> connect(const SocketAddress& peer, int64_t timeout_ms);

  // Bound every later read or write; `ms` positive.
  Status set_read_timeout(int64_t ms);
  Status set_write_timeout(int64_t ms);

  Result<size_t> read(std::span<uint8_t> data) override;
  Result<size_t> write(std::span<const uint8_t> data) override;

  Result<SocketAddress> local_address() const;
  Result<SocketAddress> peer_address() const;
  // Ends the sending direction (the peer reads the end of the stream).
  void shutdown_write();

 private:
  friend class TcpListener;
  explicit TcpStream(SocketHandle handle) : handle_(std::move(handle)) {}
  SocketHandle handle_;
};

class TcpListener {
 public:
  // Listens on `local` (port 0: any free port).
  static Result<TcpListener> bind(const SocketAddress& local, int backlog = 64);

  // The next connection, waiting at most `timeout_ms` (then "accept: timed out").
  Result<TcpStream> accept(int64_t timeout_ms);
  Result<SocketAddress> local_address() const;

 private:
  explicit TcpListener(SocketHandle handle) : handle_(std::move(handle)) {}
  SocketHandle handle_;
};

}  // namespace selk::base::net
