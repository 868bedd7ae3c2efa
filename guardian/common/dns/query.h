// The decision and the answer for one DNS message the loopback resolver received.
//
// The decision follows the filter settings in force (resolver.h): when the filter is on, a
// safe-search name is rewritten to its service's enforced-safe host, the policy's block list blocks,
// its allow list ends the decision (a rewrite still applies), the encrypted-DNS tables answer the
// browsers' canary name and the private-relay hosts with NXDOMAIN and block the public
// DNS-over-HTTPS hosts and their subdomains, and the domain database blocks by category. A blocked
// A query is answered 0.0.0.0 and an AAAA query :: (TTL 60), other types NOERROR with no answer.
//
// Bad input: a message under 12 bytes gets no answer; any other message that is no single query
// gets FORMERR (its header with QR set, RCODE 1 and all counts 0). Upstream failures become
// SERVFAIL. Nothing here logs.
//
// Any thread, many at once: the filter is read-locked only for the decision, never across network
// I/O, and the counters are atomics.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "guardian/common/dns/resolver.h"
#include "guardian/common/dns/wire.h"

namespace selk::guardian::dns {

struct DnsVerdict {
  enum class Kind { kPass, kBlock, kNxdomain, kRewrite };
  Kind kind = Kind::kPass;
  // The enforced-safe host of a rewrite.
  std::string target;

  friend bool operator==(const DnsVerdict&, const DnsVerdict&) = default;
};

inline constexpr uint32_t kBlockTtl = 60;
inline constexpr uint32_t kRewriteTtl = 300;

// The safe-search host that `name` (lower case, no trailing dot) is rewritten to, if any.
std::optional<std::string_view> safe_search_target(std::string_view name);
// The name browsers look up to learn whether their own DNS-over-HTTPS must stay off; the resolver
// answers it with a name error, and the self-test asks it to see that.
inline constexpr std::string_view kEncryptedDnsCanary = "use-application-dns.net";
// The browsers' DNS-over-HTTPS canary name and the private-relay hosts (exact names only).
bool is_encrypted_dns_canary(std::string_view name);
// A public DNS-over-HTTPS host or a subdomain of one.
bool is_doh_host(std::string_view name);

// The verdict for a query name (as `parse_dns_query` gives it) under `filter`. Pure.
DnsVerdict decide_dns_verdict(const ResolverFilter& filter, std::string_view name);

// The answer bytes for `message`, or nothing when no answer is to be sent: a message shorter than a
// header, or a response (QR set), which is dropped uncounted. An opcode other than QUERY gets a
// bare NOTIMP reply. Forwards through `forward_query` with the upstream list in force.
// It is `start_dns_query`, then for a forward `forward_query` and `finish_dns_query`.
std::optional<Bytes> handle_dns_query(const ResolverShared& shared, ByteView message,
                                      const ForwardEnv& env = {});

// A query whose answer comes from upstream: what to send where, and what its answer is made from.
struct PendingForward {
  // The client's message and its parsed query.
  Bytes message;
  DnsQuery query;
  // The enforced-safe host of a safe-search rewrite; empty when the message itself is forwarded.
  std::string rewrite_target;
  // What goes upstream: the message itself, or the query for the rewrite's target.
  Bytes ask;
  // The upstream list in force when the query arrived.
  Upstreams upstreams;
};

// Nothing is sent back: a message shorter than a header, or a response.
struct NoReply {};
// The reply to send now, made without asking upstream.
struct AnswerNow {
  Bytes reply;
};

// The first half of `handle_dns_query`, for callers that forward without waiting (forwarder.h):
// no reply, the answer now, or the forward to make. Counts as `handle_dns_query` does up to the
// forward.
using QueryStart = std::variant<NoReply, AnswerNow, PendingForward>;
QueryStart start_dns_query(const ResolverShared& shared, ByteView message, const ForwardEnv& env = {});

// The second half: the reply to `pending` given what forwarding it gave (an answer or the error),
// counted as forwarded or failed (a failure answers SERVFAIL). Any thread.
std::optional<Bytes> finish_dns_query(const ResolverShared& shared, const PendingForward& pending,
                                      base::Result<Bytes> upstream_answer);

}  // namespace selk::guardian::dns
