// The resolvers the guardian's loopback resolver forwards to, and forwarding one query to them.
//
// The upstream list is built from the network adapters' original DNS servers (never the guardian's
// own loopback resolver), followed by three built-in fallbacks; two DNS-over-HTTPS endpoints serve
// when every plain upstream failed. `upstreams.json` in the state folder remembers the originals
// for a start at which the adapters already point at the guardian.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/http/http.h"
#include "base/net/ip_address.h"
#include "base/net/socket.h"
#include "base/result.h"
#include "guardian/common/dns/wire.h"
#include "guardian/common/platform/platform.h"

namespace selk::guardian::dns {

// One record, replaced whole, never edited in place.
struct Upstreams {
  // Asked over UDP (TCP when the answer is truncated), in order.
  std::vector<base::net::SocketAddress> plain;
  // https URLs asked in order, only after every plain upstream failed.
  std::vector<std::string> doh;

  friend bool operator==(const Upstreams&, const Upstreams&) = default;
};

// The built-in fallbacks, in order: the first provider's IPv4 resolver, the second provider's IPv4
// resolver and the first provider's IPv6 resolver, each on port 53.
const std::vector<base::net::SocketAddress>& fallback_resolvers();
// The DNS-over-HTTPS endpoints of the first and the second provider, addressed by IP.
const std::vector<std::string>& doh_endpoints();

inline constexpr int64_t kUdpAnswerTimeoutMs = 1'500;
inline constexpr int64_t kTcpTimeoutMs = 4'000;
inline constexpr int64_t kDohTimeoutMs = 4'000;
inline constexpr size_t kDohMaxAnswerBytes = 65'535;
// An upstream UDP answer longer than this is asked again over TCP.
inline constexpr size_t kUdpAnswerBuffer = 4'096;
inline constexpr size_t kMaxUdpDatagram = 65'535;

// The originals in order (duplicates kept) less 127.0.0.0/8, 0.0.0.0, ::1 and ::, each on port 53;
// then each fallback not already listed; `doh` the two endpoints. Pure.
Upstreams build_upstreams(const std::vector<base::net::IpAddress>& originals);

// The path of `upstreams.json` in the state folder.
std::string upstreams_file(const std::string& state_dir);

// The first record at start: the platform's originals, or when it reports none those remembered in
// `upstreams.json` (a missing or unreadable file gives none; one that is not a JSON array of texts
// is set aside as `upstreams.corrupt`; texts that are no IP address are skipped). Never fails and
// logs nothing.
Upstreams load_upstreams(Platform& platform, const std::string& state_dir);

// Writes `texts` as a pretty JSON array (two blanks of indent, no line feed at the end) through
// the guardian's atomic state-file writer; its error is returned.
base::Status save_json_string_list(const std::string& path, const std::vector<std::string>& texts);

// "[127.0.0.1:5353, [::1]:53]": socket addresses as a bracketed list, separated by ", ".
std::string bracketed_addresses(const std::vector<base::net::SocketAddress>& addresses);

// The IP addresses as their standard texts, for `upstreams.json`.
std::vector<std::string> address_texts(const std::vector<base::net::IpAddress>& addresses);

// What forwarding uses of the outside world; tests replace both.
struct ForwardEnv {
  // The HTTP transport of the DNS-over-HTTPS client; null: the system's.
  std::shared_ptr<base::http::Transport> http;
  // A fresh 16-bit id per plain upstream; null: the operating system's cryptographic random source.
  std::function<uint16_t()> fresh_id;
};

// Sends `query` (a complete DNS message) to the plain upstreams in order, then to the DNS-over-HTTPS
// endpoints, and returns the first answer, as received but with the client's original id. Only a
// response to the query's question counts as an answer (is_answer_to): over UDP a fresh random id
// is used per upstream and datagrams with another id or question are ignored, for at most 1,500 ms
// after sending; a truncated answer (TC), or one longer than 4,096 bytes, is asked again over TCP
// (4,000 ms for the connect and for each read and write), where another answer fails that upstream
// ("not an answer to the query"). DNS over HTTPS posts the query with id 0, bounded by 4 s, reads
// at most 65,535 bytes of body, and a body that is no answer to the question fails that endpoint
// ("not a DNS answer").
// Errors: "short query" (under 2 bytes, nothing sent), "no upstream" (an empty record), else the
// last failure as "{upstream}: {error}" or "{url}: {error}".
// Any thread; each call uses its own sockets and HTTP client and shares nothing.
base::Result<Bytes> forward_query(const Upstreams& upstreams, ByteView query, const ForwardEnv& env = {});

// The steps of `forward_query`, shared with the forwarder that waits for many queries at once
// (forwarder.h), so that both walk the upstreams and check their answers alike.

// One plain upstream's UDP exchange under way: the socket connected to it, the query as sent (with
// its fresh id), and the end of its 1,500 ms wait.
struct PlainExchange {
  base::net::UdpSocket socket;
  Bytes sent;
  std::chrono::steady_clock::time_point deadline;
};

// Opens the socket, connects it to `upstream` and sends `query` with `id`. Errors: the socket's.
base::Result<PlainExchange> send_plain(const base::net::SocketAddress& upstream, ByteView query, uint16_t id);
// Whether `datagram` is the answer to the exchange: its fresh id and the query's question.
bool answers_exchange(const PlainExchange& exchange, ByteView datagram);
// Whether an accepted UDP answer must be asked again over TCP (TC set, or longer than 4,096 bytes).
bool needs_tcp_retry(ByteView answer);
// The TCP retry of `query` (as sent over UDP) to `upstream`, with its bounds.
base::Result<Bytes> ask_over_tcp(const base::net::SocketAddress& upstream, ByteView query);
// One DNS-over-HTTPS exchange with `url`.
base::Result<Bytes> ask_doh(const std::string& url, ByteView query, const ForwardEnv& env);
// `answer` with the client's id of `query` (when both have one).
Bytes with_client_id(Bytes answer, ByteView query);

}  // namespace selk::guardian::dns
