#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "base/net/sockaddr_conversion.h"
#include "base/net/socket_sys.h"
#include "base/os/error.h"

namespace selk::base::net::sys {
namespace {

SOCKET sock(Native s) { return static_cast<SOCKET>(s); }

Error os_error(const char* op, int code) {
  if (code == WSAETIMEDOUT || code == WSAEWOULDBLOCK) return timed_out_error(op);
  return Error(std::string(op) + ": " + os_error_text(code));
}

Error last_error(const char* op) { return os_error(op, WSAGetLastError()); }

// Winsock is started once per process and never cleaned up: sockets may live until exit.
Status start_winsock() {
  static int result = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) return os_error("WSAStartup", result);
  return ok_status();
}

timeval to_timeval(int64_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

int clamp_int(size_t n) { return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n); }

}  // namespace

Result<SocketHandle> open(IpFamily family, Kind kind) {
  SELK_TRY(start_winsock());
  int af = family == IpFamily::kV4 ? AF_INET : AF_INET6;
  // Overlapped-capable, as socket() makes them: Wine honours SO_RCVTIMEO only on such sockets.
  SOCKET s = WSASocketW(af, kind == Kind::kDatagram ? SOCK_DGRAM : SOCK_STREAM,
                        kind == Kind::kDatagram ? IPPROTO_UDP : IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return last_error("socket");
  SocketHandle h(static_cast<Native>(s));
  if (family == IpFamily::kV6) {
    DWORD one = 1;
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one), sizeof one);
  }
  return h;
}

void close(Native s) { ::closesocket(sock(s)); }

Status bind(Native s, const SocketAddress& local) {
  sockaddr_storage ss;
  int len = static_cast<int>(to_sockaddr(local, ss));
  if (::bind(sock(s), reinterpret_cast<sockaddr*>(&ss), len) != 0) return last_error("bind");
  return ok_status();
}

Status listen(Native s, int backlog) {
  if (::listen(sock(s), backlog) != 0) return last_error("listen");
  return ok_status();
}

Result<SocketHandle> accept(Native s) {
  SOCKET c = ::accept(sock(s), nullptr, nullptr);
  if (c == INVALID_SOCKET) return last_error("accept");
  return SocketHandle(static_cast<Native>(c));
}

Status connect(Native s, const SocketAddress& peer) {
  sockaddr_storage ss;
  int len = static_cast<int>(to_sockaddr(peer, ss));
  if (::connect(sock(s), reinterpret_cast<sockaddr*>(&ss), len) != 0) return last_error("connect");
  return ok_status();
}

Status connect_within(Native s, const SocketAddress& peer, int64_t ms) {
  u_long nonblocking = 1;
  if (::ioctlsocket(sock(s), FIONBIO, &nonblocking) != 0) return last_error("connect");
  sockaddr_storage ss;
  int len = static_cast<int>(to_sockaddr(peer, ss));
  if (::connect(sock(s), reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return os_error("connect", code);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock(s), &writable);
    FD_SET(sock(s), &failed);
    timeval tv = to_timeval(ms);
    int r = ::select(0, nullptr, &writable, &failed, &tv);
    if (r == SOCKET_ERROR) return last_error("connect");
    if (r == 0) return timed_out_error("connect");
    if (FD_ISSET(sock(s), &failed)) {
      int err = 0;
      int err_len = sizeof err;
      ::getsockopt(sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &err_len);
      return os_error("connect", err != 0 ? err : WSAECONNREFUSED);
    }
  }
  u_long blocking = 0;
  if (::ioctlsocket(sock(s), FIONBIO, &blocking) != 0) return last_error("connect");
  return ok_status();
}

Status set_timeout(Native s, bool receive, int64_t ms) {
  DWORD value = static_cast<DWORD>(ms > 0x7fffffff ? 0x7fffffff : ms);
  if (::setsockopt(sock(s), SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO,
                   reinterpret_cast<const char*>(&value), sizeof value) != 0) {
    return last_error("setsockopt");
  }
  return ok_status();
}

Status set_nonblocking(Native s) {
  u_long nonblocking = 1;
  if (::ioctlsocket(sock(s), FIONBIO, &nonblocking) != 0) return last_error("ioctlsocket");
  return ok_status();
}

// Winsock has no port whose datagrams are spread among its sockets: SO_REUSEADDR lets a second
// socket take a port over (any program could then read the queries), and none of its options
// shares the load. One socket serves a port.
bool spreads_shared_port() { return false; }

Status share_port(Native) { return Error("setsockopt: Windows does not spread a shared port"); }

Status spread_at_random(Native, size_t) { return Error("setsockopt: Windows does not spread a shared port"); }

Result<size_t> send(Native s, std::span<const uint8_t> data, const SocketAddress* to, const char* op) {
  sockaddr_storage ss;
  int len = to ? static_cast<int>(to_sockaddr(*to, ss)) : 0;
  int n = ::sendto(sock(s), reinterpret_cast<const char*>(data.data()), clamp_int(data.size()), 0,
                   to ? reinterpret_cast<sockaddr*>(&ss) : nullptr, len);
  if (n == SOCKET_ERROR) return last_error(op);
  return static_cast<size_t>(n);
}

Result<size_t> receive(Native s, Kind kind, std::span<uint8_t> data, SocketAddress* from, const char* op) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  int n = ::recvfrom(sock(s), reinterpret_cast<char*>(data.data()), clamp_int(data.size()), 0,
                     reinterpret_cast<sockaddr*>(&ss), &len);
  if (n == SOCKET_ERROR) {
    int code = WSAGetLastError();
    if (kind == Kind::kDatagram && code == WSAEMSGSIZE) {
      return Error(std::string(op) + ": datagram larger than " + std::to_string(data.size()) + " bytes");
    }
    return os_error(op, code);
  }
  if (from) *from = from_sockaddr(ss);
  return static_cast<size_t>(n);
}

Result<size_t> receive_batch(Native s, std::span<ReceivedDatagram> slots) {
  ReceivedDatagram& first = slots.front();
  SELK_ASSIGN_OR_RETURN(first.size, receive(s, Kind::kDatagram, first.buffer, &first.from, "receive"));
  return size_t{1};
}

Status send_batch(Native s, std::span<const DatagramToSend> datagrams) {
  std::optional<Error> refused;
  for (const DatagramToSend& d : datagrams) {
    auto sent = send(s, d.bytes, &d.to, "send");
    if (!sent.ok() && !refused) refused = sent.error();
  }
  if (refused) return *refused;
  return ok_status();
}

Result<SocketAddress> local_address(Native s) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (::getsockname(sock(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return last_error("getsockname");
  return from_sockaddr(ss);
}

Result<SocketAddress> peer_address(Native s) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  if (::getpeername(sock(s), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return last_error("getpeername");
  return from_sockaddr(ss);
}

void shutdown_write(Native s) { ::shutdown(sock(s), SD_SEND); }

Result<bool> wait_readable(Native s, int64_t ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(sock(s), &readable);
  timeval tv = to_timeval(ms);
  int r = ::select(0, &readable, nullptr, nullptr, &tv);
  if (r == SOCKET_ERROR) return last_error("select");
  return r > 0;
}

Result<std::vector<size_t>> wait_any_readable(std::span<const Native> sockets, int64_t ms) {
  std::vector<WSAPOLLFD> polled;
  polled.reserve(sockets.size());
  for (Native s : sockets) polled.push_back(WSAPOLLFD{sock(s), POLLRDNORM, 0});
  std::vector<size_t> ready;
  if (polled.empty()) {
    // WSAPoll refuses an empty set; waiting for nothing is a sleep.
    ::Sleep(static_cast<DWORD>(ms > 2'000'000'000 ? 2'000'000'000 : ms));
    return ready;
  }
  int r = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()),
                    static_cast<INT>(ms > 2'000'000'000 ? 2'000'000'000 : ms));
  if (r == SOCKET_ERROR) return last_error("poll");
  for (size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].revents != 0) ready.push_back(i);
  }
  return ready;
}

}  // namespace selk::base::net::sys
