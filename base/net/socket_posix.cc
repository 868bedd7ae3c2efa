#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/filter.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "base/net/sockaddr_conversion.h"
#include "base/net/socket_sys.h"
#include "base/os/error.h"

namespace selk::base::net::sys {
namespace {

int fd(Native s) { return static_cast<int>(s); }

Error os_error(const char* op, int code) {
  if (code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT) return timed_out_error(op);
  return Error(std::string(op) + ": " + os_error_text(code));
}

Error last_error(const char* op) { return os_error(op, errno); }

// Waits for `events` on the socket for at most `ms`; false on time-out.
Result<bool> wait_for(Native s, short events, int64_t ms, const char* op) {
  pollfd p{fd(s), events, 0};
  while (true) {
    int r = ::poll(&p, 1, static_cast<int>(ms > 2'000'000'000 ? 2'000'000'000 : ms));
    if (r >= 0) return r > 0;
    if (errno != EINTR) return last_error(op);
  }
}

}  // namespace

Result<SocketHandle> open(IpFamily family, Kind kind) {
  int domain = family == IpFamily::kV4 ? AF_INET : AF_INET6;
  int type = (kind == Kind::kDatagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC;
  int s = ::socket(domain, type, 0);
  if (s < 0) return last_error("socket");
  SocketHandle h(static_cast<Native>(s));
  if (family == IpFamily::kV6) {
    // An IPv6 socket is IPv6 only, as on Windows.
    int one = 1;
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  return h;
}

void close(Native s) { ::close(fd(s)); }

Status bind(Native s, const SocketAddress& local) {
  sockaddr_storage ss;
  socklen_t len = static_cast<socklen_t>(to_sockaddr(local, ss));
  if (::bind(fd(s), reinterpret_cast<sockaddr*>(&ss), len) != 0) return last_error("bind");
  return ok_status();
}

Status listen(Native s, int backlog) {
  if (::listen(fd(s), backlog) != 0) return last_error("listen");
  return ok_status();
}

Result<SocketHandle> accept(Native s) {
  while (true) {
    int c = ::accept4(fd(s), nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return SocketHandle(static_cast<Native>(c));
    if (errno != EINTR) return last_error("accept");
  }
}

Status connect(Native s, const SocketAddress& peer) {
  sockaddr_storage ss;
  socklen_t len = static_cast<socklen_t>(to_sockaddr(peer, ss));
  if (::connect(fd(s), reinterpret_cast<sockaddr*>(&ss), len) != 0) return last_error("connect");
  return ok_status();
}

Status connect_within(Native s, const SocketAddress& peer, int64_t ms) {
  int flags = ::fcntl(fd(s), F_GETFL);
  if (flags < 0 || ::fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) != 0) return last_error("connect");
  sockaddr_storage ss;
  socklen_t len = static_cast<socklen_t>(to_sockaddr(peer, ss));
  int r = ::connect(fd(s), reinterpret_cast<sockaddr*>(&ss), len);
  if (r != 0) {
    if (errno != EINPROGRESS) return last_error("connect");
    SELK_ASSIGN_OR_RETURN(bool ready, wait_for(s, POLLOUT, ms, "connect"));
    if (!ready) return timed_out_error("connect");
    int err = 0;
    socklen_t err_len = sizeof err;
    if (::getsockopt(fd(s), SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) return last_error("connect");
    if (err != 0) return os_error("connect", err);
  }
  if (::fcntl(fd(s), F_SETFL, flags) != 0) return last_error("connect");
  return ok_status();
}

Status set_timeout(Native s, bool receive, int64_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(fd(s), SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return last_error("setsockopt");
  }
  return ok_status();
}

Status set_nonblocking(Native s) {
  int flags = ::fcntl(fd(s), F_GETFL);
  if (flags < 0 || ::fcntl(fd(s), F_SETFL, flags | O_NONBLOCK) != 0) return last_error("fcntl");
  return ok_status();
}

// Only Linux spreads a shared port's datagrams; elsewhere SO_REUSEPORT gives them all to one socket.
bool spreads_shared_port() {
#if defined(__linux__)
  return true;
#else
  return false;
#endif
}

Status share_port(Native s) {
#if defined(__linux__)
  int one = 1;
  if (::setsockopt(fd(s), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) return last_error("setsockopt");
  return ok_status();
#else
  (void)s;
  return Error("setsockopt: this system does not spread a shared port");
#endif
}

Status spread_at_random(Native first, size_t count) {
#if defined(__linux__)
  // A classic BPF program of the port's group: a random number, modulo the group's size, is the
  // position of the socket that gets the datagram.
  sock_filter code[] = {
      {BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_RANDOM)},
      {BPF_ALU | BPF_MOD | BPF_K, 0, 0, static_cast<uint32_t>(count)},
      {BPF_RET | BPF_A, 0, 0, 0},
  };
  sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  if (::setsockopt(fd(first), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0)
    return last_error("setsockopt");
  return ok_status();
#else
  (void)first;
  (void)count;
  return Error("setsockopt: this system does not spread a shared port");
#endif
}

Result<size_t> send(Native s, std::span<const uint8_t> data, const SocketAddress* to, const char* op) {
  sockaddr_storage ss;
  socklen_t len = to ? static_cast<socklen_t>(to_sockaddr(*to, ss)) : 0;
  while (true) {
    ssize_t n = ::sendto(fd(s), data.data(), data.size(), MSG_NOSIGNAL,
                         to ? reinterpret_cast<sockaddr*>(&ss) : nullptr, len);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_error(op);
  }
}

Result<size_t> receive(Native s, Kind kind, std::span<uint8_t> data, SocketAddress* from, const char* op) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // MSG_TRUNC makes a datagram socket report the datagram's real length.
  int flags = kind == Kind::kDatagram ? MSG_TRUNC : 0;
  while (true) {
    ssize_t n = ::recvfrom(fd(s), data.data(), data.size(), flags, reinterpret_cast<sockaddr*>(&ss), &len);
    if (n >= 0) {
      if (kind == Kind::kDatagram && static_cast<size_t>(n) > data.size()) {
        return Error(std::string(op) + ": datagram larger than " + std::to_string(data.size()) + " bytes");
      }
      if (from) *from = from_sockaddr(ss);
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) return last_error(op);
  }
}

Result<size_t> receive_batch(Native s, std::span<ReceivedDatagram> slots) {
  const size_t count = std::min(slots.size(), kMaxDatagramBatch);
  std::array<mmsghdr, kMaxDatagramBatch> messages{};
  std::array<iovec, kMaxDatagramBatch> parts{};
  std::array<sockaddr_storage, kMaxDatagramBatch> senders;
  for (size_t i = 0; i < count; ++i) {
    parts[i] = iovec{slots[i].buffer.data(), slots[i].buffer.size()};
    msghdr& h = messages[i].msg_hdr;
    h.msg_name = &senders[i];
    h.msg_namelen = sizeof senders[i];
    h.msg_iov = &parts[i];
    h.msg_iovlen = 1;
  }
  int n;
  do {
    n = ::recvmmsg(fd(s), messages.data(), static_cast<unsigned>(count), MSG_WAITFORONE, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return last_error("receive");
  size_t filled = 0;
  size_t dropped_limit = 0;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    if ((messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0) {
      if (filled == 0 && dropped_limit == 0) dropped_limit = slots[i].buffer.size();
      continue;
    }
    if (filled != i) std::swap(slots[filled].buffer, slots[i].buffer);
    slots[filled].size = messages[i].msg_len;
    slots[filled].from = from_sockaddr(senders[i]);
    ++filled;
  }
  if (filled == 0 && n > 0) {
    return Error("receive: datagram larger than " + std::to_string(dropped_limit) + " bytes");
  }
  return filled;
}

Status send_batch(Native s, std::span<const DatagramToSend> datagrams) {
  std::optional<Error> refused;
  std::array<mmsghdr, kMaxDatagramBatch> messages;
  std::array<iovec, kMaxDatagramBatch> parts;
  std::array<sockaddr_storage, kMaxDatagramBatch> peers;
  for (size_t at = 0; at < datagrams.size();) {
    const size_t count = std::min(datagrams.size() - at, kMaxDatagramBatch);
    messages = {};
    for (size_t i = 0; i < count; ++i) {
      const DatagramToSend& d = datagrams[at + i];
      // sendmsg only reads the bytes.
      parts[i] = iovec{const_cast<uint8_t*>(d.bytes.data()), d.bytes.size()};
      msghdr& h = messages[i].msg_hdr;
      h.msg_name = &peers[i];
      h.msg_namelen = static_cast<socklen_t>(to_sockaddr(d.to, peers[i]));
      h.msg_iov = &parts[i];
      h.msg_iovlen = 1;
    }
    int n = ::sendmmsg(fd(s), messages.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    // Only the first of the call was refused (a later one would have ended the call there).
    if (!refused) refused = last_error("send");
    ++at;
  }
  if (refused) return *refused;
  return ok_status();
}

Result<SocketAddress> local_address(Native s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return last_error("getsockname");
  return from_sockaddr(ss);
}

Result<SocketAddress> peer_address(Native s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return last_error("getpeername");
  return from_sockaddr(ss);
}

void shutdown_write(Native s) { ::shutdown(fd(s), SHUT_WR); }

Result<bool> wait_readable(Native s, int64_t ms) { return wait_for(s, POLLIN, ms, "poll"); }

Result<std::vector<size_t>> wait_any_readable(std::span<const Native> sockets, int64_t ms) {
  std::vector<pollfd> polled;
  polled.reserve(sockets.size());
  for (Native s : sockets) polled.push_back(pollfd{fd(s), POLLIN, 0});
  int r;
  do {
    r = ::poll(polled.data(), polled.size(), static_cast<int>(ms > 2'000'000'000 ? 2'000'000'000 : ms));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return last_error("poll");
  std::vector<size_t> ready;
  for (size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].revents != 0) ready.push_back(i);
  }
  return ready;
}

}  // namespace selk::base::net::sys
