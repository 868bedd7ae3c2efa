#include "guardian/common/dns/upstreams.h"

#include <algorithm>
#include <chrono>

#include "base/codec.h"
#include "base/crypto/random.h"
#include "base/net/socket.h"
#include "base/path.h"
#include "guardian/common/state/state_file.h"

namespace selk::guardian::dns {
namespace {

using base::Error;
using base::Result;
using base::net::IpAddress;
using base::net::SocketAddress;

SocketAddress on_port_53(const IpAddress& ip) { return SocketAddress{ip, 53, 0, 0}; }

void set_id(Bytes& message, uint16_t id) {
  message[0] = static_cast<uint8_t>(id >> 8);
  message[1] = static_cast<uint8_t>(id & 0xff);
}

}  // namespace

const std::vector<SocketAddress>& fallback_resolvers() {
  static const std::vector<SocketAddress> list = {
      on_port_53(*IpAddress::parse("1.1.1.1")),
      on_port_53(*IpAddress::parse("9.9.9.9")),
      on_port_53(*IpAddress::parse("2606:4700:4700::1111")),
  };
  return list;
}

const std::vector<std::string>& doh_endpoints() {
  static const std::vector<std::string> list = {"https://1.1.1.1/dns-query", "https://9.9.9.9/dns-query"};
  return list;
}

Upstreams build_upstreams(const std::vector<IpAddress>& originals) {
  Upstreams out;
  for (const auto& ip : originals) {
    // Never forward to the guardian's own resolver or to an address that means "none".
    if (ip.is_loopback() || ip.is_unspecified()) continue;
    out.plain.push_back(on_port_53(ip));
  }
  for (const auto& fallback : fallback_resolvers()) {
    if (std::find(out.plain.begin(), out.plain.end(), fallback) == out.plain.end())
      out.plain.push_back(fallback);
  }
  out.doh = doh_endpoints();
  return out;
}

std::string upstreams_file(const std::string& state_dir) {
  return base::join_path(state_dir, "upstreams.json");
}

Upstreams load_upstreams(Platform& platform, const std::string& state_dir) {
  std::vector<IpAddress> originals = platform.original_dns();
  if (originals.empty()) {
    auto read = read_state_file<std::vector<std::string>>(upstreams_file(state_dir));
    if (read.outcome == StateFileOutcome::kRead) {
      for (const auto& text : read.value) {
        if (auto ip = IpAddress::parse(text)) originals.push_back(*ip);
      }
    }
  }
  return build_upstreams(originals);
}

base::Status save_json_string_list(const std::string& path, const std::vector<std::string>& texts) {
  return write_file_atomically(path, base::json::to_pretty_text(texts));
}

std::string bracketed_addresses(const std::vector<base::net::SocketAddress>& addresses) {
  std::string text = "[";
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) text += ", ";
    text += addresses[i].to_string();
  }
  return text + "]";
}

std::vector<std::string> address_texts(const std::vector<IpAddress>& addresses) {
  std::vector<std::string> out;
  out.reserve(addresses.size());
  for (const auto& ip : addresses) out.push_back(ip.to_string());
  return out;
}

Result<PlainExchange> send_plain(const SocketAddress& upstream, ByteView query, uint16_t id) {
  SocketAddress any{upstream.ip.is_v6() ? IpAddress::v6_unspecified() : IpAddress(), 0, 0, 0};
  SELK_ASSIGN_OR_RETURN(base::net::UdpSocket socket, base::net::UdpSocket::bind(any));
  SELK_TRY(socket.set_receive_timeout(kUdpAnswerTimeoutMs));
  SELK_TRY(socket.connect(upstream));
  Bytes copy(query.begin(), query.end());
  set_id(copy, id);
  SELK_TRY(socket.send(copy));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kUdpAnswerTimeoutMs);
  return PlainExchange{std::move(socket), std::move(copy), deadline};
}

bool answers_exchange(const PlainExchange& exchange, ByteView datagram) {
  // Anything but the answer to this id and question (a late answer to an earlier query, a spoof,
  // a stray packet) is no answer.
  return datagram.size() >= 2 && datagram[0] == exchange.sent[0] && datagram[1] == exchange.sent[1] &&
         is_answer_to(datagram, exchange.sent);
}

bool needs_tcp_retry(ByteView answer) { return answer.size() > kUdpAnswerBuffer || (answer[2] & 0x02); }

Result<Bytes> ask_over_tcp(const SocketAddress& upstream, ByteView query) {
  SELK_ASSIGN_OR_RETURN(base::net::TcpStream stream, base::net::TcpStream::connect(upstream, kTcpTimeoutMs));
  SELK_TRY(stream.set_read_timeout(kTcpTimeoutMs));
  SELK_TRY(stream.set_write_timeout(kTcpTimeoutMs));
  SELK_TRY(write_tcp_dns_message(stream, query));
  SELK_ASSIGN_OR_RETURN(Bytes answer, read_tcp_dns_message(stream));
  // The connection is this query's alone, so its id is not checked; its question is.
  if (!is_answer_to(answer, query)) return Error("not an answer to the query");
  return answer;
}

Result<Bytes> ask_doh(const std::string& url, ByteView query, const ForwardEnv& env) {
  base::http::ClientOptions options;
  options.timeout_ms = kDohTimeoutMs;
  options.max_body_bytes = kDohMaxAnswerBytes;
  options.cut_long_body = true;
  base::http::Client client(options, env.http);
  std::string body(query.begin(), query.end());
  body[0] = 0;
  body[1] = 0;
  SELK_ASSIGN_OR_RETURN(
      base::http::Response response,
      client.post(url, {{"Content-Type", "application/dns-message"}, {"Accept", "application/dns-message"}},
                  std::move(body)));
  if (response.status >= 400) return Error("HTTP status " + std::to_string(response.status));
  Bytes answer(response.body.begin(), response.body.end());
  // A captive portal's page or any other body is not a DNS answer.
  if (!is_answer_to(answer, query)) return Error("not a DNS answer");
  return answer;
}

Bytes with_client_id(Bytes answer, ByteView query) {
  if (answer.size() >= 2 && query.size() >= 2) {
    answer[0] = query[0];
    answer[1] = query[1];
  }
  return answer;
}

namespace {

Result<Bytes> ask_plain(const SocketAddress& upstream, ByteView query, uint16_t id) {
  using Steady = std::chrono::steady_clock;
  SELK_ASSIGN_OR_RETURN(PlainExchange exchange, send_plain(upstream, query, id));
  // Room for any datagram, so that one longer than the resolver forwards is seen whole and asked
  // again over TCP instead of failing.
  Bytes answer(kMaxUdpDatagram);
  size_t n = 0;
  while (true) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(exchange.deadline - Steady::now()).count();
    if (left <= 0) return Error("receive: timed out");
    SELK_TRY(exchange.socket.set_receive_timeout(left));
    SELK_ASSIGN_OR_RETURN(n, exchange.socket.receive(answer));
    if (answers_exchange(exchange, ByteView(answer.data(), n))) break;
  }
  answer.resize(n);
  if (needs_tcp_retry(answer)) return ask_over_tcp(upstream, exchange.sent);
  return answer;
}

}  // namespace

Result<Bytes> forward_query(const Upstreams& upstreams, ByteView query, const ForwardEnv& env) {
  if (query.size() < 2) return Error("short query");
  std::string last_error = "no upstream";
  for (const auto& upstream : upstreams.plain) {
    base::Result<uint16_t> id = env.fresh_id ? base::Result<uint16_t>(env.fresh_id()) : base::random_u16();
    if (!id.ok()) {
      last_error = upstream.to_string() + ": " + id.error().message();
      continue;
    }
    auto answer = ask_plain(upstream, query, *id);
    if (answer.ok()) return with_client_id(std::move(answer).value(), query);
    last_error = upstream.to_string() + ": " + answer.error().message();
  }
  for (const auto& url : upstreams.doh) {
    auto answer = ask_doh(url, query, env);
    if (answer.ok()) return with_client_id(std::move(answer).value(), query);
    last_error = url + ": " + answer.error().message();
  }
  return Error(last_error);
}

}  // namespace selk::guardian::dns
