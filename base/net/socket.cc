#include "base/net/socket.h"

#include <algorithm>

#include "base/net/socket_sys.h"

namespace selk::base::net {

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    reset();
    native_ = std::exchange(other.native_, kInvalid);
  }
  return *this;
}

void SocketHandle::reset() {
  if (valid()) sys::close(std::exchange(native_, kInvalid));
}

Result<UdpSocket> UdpSocket::bind(const SocketAddress& local) {
  SELK_ASSIGN_OR_RETURN(SocketHandle h, sys::open(local.ip.family(), sys::Kind::kDatagram));
  SELK_TRY(sys::bind(h.get(), local));
  return UdpSocket(std::move(h));
}

Result<std::vector<UdpSocket>> UdpSocket::bind_group(const SocketAddress& local, size_t count) {
  std::vector<UdpSocket> group;
  if (count <= 1 || !sys::spreads_shared_port()) {
    SELK_ASSIGN_OR_RETURN(UdpSocket only, bind(local));
    group.push_back(std::move(only));
    return group;
  }
  SocketAddress at = local;
  for (size_t i = 0; i < count; ++i) {
    SELK_ASSIGN_OR_RETURN(SocketHandle h, sys::open(local.ip.family(), sys::Kind::kDatagram));
    SELK_TRY(sys::share_port(h.get()));
    SELK_TRY(sys::bind(h.get(), at));
    if (i == 0) {
      SELK_ASSIGN_OR_RETURN(at, sys::local_address(h.get()));
    }
    group.push_back(UdpSocket(std::move(h)));
  }
  // A few busy senders would otherwise load a few of the sockets and leave the rest idle. A system
  // that refuses the program still spreads by sender.
  (void)sys::spread_at_random(group.front().handle_.get(), group.size());
  return group;
}

Status UdpSocket::connect(const SocketAddress& peer) { return sys::connect(handle_.get(), peer); }

Status UdpSocket::set_receive_timeout(int64_t ms) {
  return sys::set_timeout(handle_.get(), true, ms < 1 ? 1 : ms);
}

Status UdpSocket::set_nonblocking() { return sys::set_nonblocking(handle_.get()); }

Result<size_t> UdpSocket::send(std::span<const uint8_t> datagram) {
  return sys::send(handle_.get(), datagram, nullptr, "send");
}

Result<size_t> UdpSocket::send_to(std::span<const uint8_t> datagram, const SocketAddress& to) {
  return sys::send(handle_.get(), datagram, &to, "send");
}

Result<size_t> UdpSocket::receive(std::span<uint8_t> buffer) {
  return sys::receive(handle_.get(), sys::Kind::kDatagram, buffer, nullptr, "receive");
}

Result<size_t> UdpSocket::receive_from(std::span<uint8_t> buffer, SocketAddress& from) {
  return sys::receive(handle_.get(), sys::Kind::kDatagram, buffer, &from, "receive");
}

Result<size_t> UdpSocket::receive_batch(std::span<ReceivedDatagram> slots) {
  if (slots.empty()) return size_t{0};
  return sys::receive_batch(handle_.get(), slots.first(std::min(slots.size(), kMaxDatagramBatch)));
}

Status UdpSocket::send_batch(std::span<const DatagramToSend> datagrams) {
  return sys::send_batch(handle_.get(), datagrams);
}

Result<SocketAddress> UdpSocket::local_address() const { return sys::local_address(handle_.get()); }

Result<std::vector<size_t>> wait_any_readable(std::span<UdpSocket* const> sockets, int64_t timeout_ms) {
  std::vector<sys::Native> natives;
  natives.reserve(sockets.size());
  for (const UdpSocket* s : sockets) natives.push_back(s->handle_.get());
  return sys::wait_any_readable(natives, timeout_ms < 0 ? 0 : timeout_ms);
}

Result<TcpStream> TcpStream::connect(const SocketAddress& peer, int64_t timeout_ms) {
  SELK_ASSIGN_OR_RETURN(SocketHandle h, sys::open(peer.ip.family(), sys::Kind::kStream));
  SELK_TRY(sys::connect_within(h.get(), peer, timeout_ms < 1 ? 1 : timeout_ms));
  return TcpStream(std::move(h));
}

Status TcpStream::set_read_timeout(int64_t ms) {
  return sys::set_timeout(handle_.get(), true, ms < 1 ? 1 : ms);
}

Status TcpStream::set_write_timeout(int64_t ms) {
  return sys::set_timeout(handle_.get(), false, ms < 1 ? 1 : ms);
}

Result<size_t> TcpStream::read(std::span<uint8_t> data) {
  if (data.empty()) return size_t{0};
  return sys::receive(handle_.get(), sys::Kind::kStream, data, nullptr, "read");
}

Result<size_t> TcpStream::write(std::span<const uint8_t> data) {
  if (data.empty()) return size_t{0};
  return sys::send(handle_.get(), data, nullptr, "write");
}

Result<SocketAddress> TcpStream::local_address() const { return sys::local_address(handle_.get()); }
Result<SocketAddress> TcpStream::peer_address() const { return sys::peer_address(handle_.get()); }
void TcpStream::shutdown_write() { sys::shutdown_write(handle_.get()); }

Result<TcpListener> TcpListener::bind(const SocketAddress& local, int backlog) {
  SELK_ASSIGN_OR_RETURN(SocketHandle h, sys::open(local.ip.family(), sys::Kind::kStream));
  SELK_TRY(sys::bind(h.get(), local));
  SELK_TRY(sys::listen(h.get(), backlog));
  return TcpListener(std::move(h));
}

Result<TcpStream> TcpListener::accept(int64_t timeout_ms) {
  SELK_ASSIGN_OR_RETURN(bool ready, sys::wait_readable(handle_.get(), timeout_ms < 0 ? 0 : timeout_ms));
  if (!ready) return timed_out_error("accept");
  SELK_ASSIGN_OR_RETURN(SocketHandle h, sys::accept(handle_.get()));
  return TcpStream(std::move(h));
}

Result<SocketAddress> TcpListener::local_address() const { return sys::local_address(handle_.get()); }

}  // namespace selk::base::net
