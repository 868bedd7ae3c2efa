// A tiny upstream DNS server for tests, on a free UDP port of 127.0.0.1, and helpers that speak to a
// resolver with real DNS messages. Header-only, tests only.
//
// The upstream's zone: "big.example" answers 36 A records (about 600 bytes), "bignx.example" the
// same with RCODE 3, "missing.example" NXDOMAIN without records, every other name one A record
// 192.0.2.1 (AAAA 2001:db8::1) with TTL 120 and no records for other types. Answer records name the
// question through a compression pointer.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/net/socket.h"
#include "guardian/common/dns/wire.h"

namespace selk::guardian::dns::testing {

inline void put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

inline Bytes zone_answer(ByteView query_bytes) {
  auto q = parse_dns_query(query_bytes);
  if (!q.ok()) return {};
  uint8_t rcode = 0;
  int count = 1;
  if (q->name == "big.example" || q->name == "bignx.example") {
    count = 36;
    if (q->name == "bignx.example") rcode = 3;
  } else if (q->name == "missing.example") {
    rcode = 3;
    count = 0;
  }
  uint16_t rtype = q->qtype;
  if (rtype != kTypeA && rtype != kTypeAaaa) count = 0;
  DnsReplyWriter out(query_bytes, *q, rcode);
  for (int i = 0; i < count; ++i) {
    const uint8_t last = static_cast<uint8_t>(1 + i);
    if (rtype == kTypeA) {
      const uint8_t a[] = {192, 0, 2, last};
      out.add_question_record(rtype, 120, a);
    } else {
      const uint8_t aaaa[] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last};
      out.add_question_record(rtype, 120, aaaa);
    }
  }
  return std::move(out).finish();
}

// Answers every query with `answer` of it; the zone above unless a test gives another. An empty
// answer is not sent: the upstream drops that query, as one whose name never answers.
class FakeUpstream {
 public:
  using Answer = Bytes (*)(ByteView query);

  explicit FakeUpstream(Answer answer = zone_answer) : answer_(answer) {
    auto u = base::net::UdpSocket::bind({base::net::IpAddress::v4_loopback(), 0});
    if (!u.ok()) return;
    address_ = *u->local_address();
    socket_.emplace(std::move(*u));
    (void)socket_->set_receive_timeout(50);
    thread_ = std::thread([this] { run(); });
  }
  ~FakeUpstream() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  bool ok() const { return socket_.has_value(); }
  const base::net::SocketAddress& address() const { return address_; }
  // The names asked, in order of arrival.
  std::vector<std::string> names() const {
    std::lock_guard lock(mu_);
    return names_;
  }
  std::vector<Bytes> queries() const {
    std::lock_guard lock(mu_);
    return queries_;
  }

 private:
  void run() {
    Bytes buf(4096);
    while (!stop_) {
      base::net::SocketAddress from;
      auto n = socket_->receive_from(buf, from);
      if (!n.ok()) continue;
      Bytes query(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
      if (auto q = parse_dns_query(query); q.ok()) {
        std::lock_guard lock(mu_);
        names_.push_back(q->name);
        queries_.push_back(query);
      }
      Bytes answer = answer_(query);
      if (!answer.empty()) (void)socket_->send_to(answer, from);
    }
  }

  Answer answer_;
  base::net::SocketAddress address_;
  std::optional<base::net::UdpSocket> socket_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;  // guards names_ and queries_ (std::mutex)
  std::vector<std::string> names_;
  std::vector<Bytes> queries_;
  std::thread thread_;
};

// One UDP exchange with the resolver at `to`; nothing when no answer came within `timeout_ms`.
inline std::optional<Bytes> ask_udp(const base::net::SocketAddress& to, ByteView message,
                                    int64_t timeout_ms = 3000) {
  auto s = base::net::UdpSocket::bind({base::net::IpAddress::v4_loopback(), 0});
  if (!s.ok() || !s->set_receive_timeout(timeout_ms).ok() || !s->send_to(message, to).ok())
    return std::nullopt;
  Bytes buf(65536);
  base::net::SocketAddress from;
  auto n = s->receive_from(buf, from);
  if (!n.ok()) return std::nullopt;
  buf.resize(*n);
  return buf;
}

// The zone above, less every name under "dead.example", which is dropped: the names that never
// answer of a page's dead hosts.
inline Bytes zone_without_dead_names(ByteView query_bytes) {
  auto q = parse_dns_query(query_bytes);
  if (q.ok() && (q->name == "dead.example" || q->name.ends_with(".dead.example"))) return {};
  return zone_answer(query_bytes);
}

inline uint16_t count_at(const Bytes& m, size_t offset) {
  return static_cast<uint16_t>((m[offset] << 8) | m[offset + 1]);
}
inline uint8_t rcode_of(const Bytes& m) { return static_cast<uint8_t>(m[3] & 0x0F); }

}  // namespace selk::guardian::dns::testing
