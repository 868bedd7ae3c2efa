#include "guardian/common/dns/query.h"

#include <algorithm>
#include <array>

#include "base/crypto/random.h"

namespace selk::guardian::dns {
namespace {

using Kind = DnsVerdict::Kind;

constexpr std::string_view kGoogleLabel = "google";
constexpr std::string_view kGoogleSafe = "forcesafesearch.google.com";

struct ExactRewrite {
  std::string_view name;
  std::string_view target;
};

constexpr std::array kExactRewrites = {
    ExactRewrite{"bing.com", "strict.bing.com"},
    ExactRewrite{"www.bing.com", "strict.bing.com"},
    ExactRewrite{"duckduckgo.com", "safe.duckduckgo.com"},
    ExactRewrite{"www.duckduckgo.com", "safe.duckduckgo.com"},
    ExactRewrite{"start.duckduckgo.com", "safe.duckduckgo.com"},
    ExactRewrite{"html.duckduckgo.com", "safe.duckduckgo.com"},
    ExactRewrite{"lite.duckduckgo.com", "safe.duckduckgo.com"},
    ExactRewrite{"youtube.com", "restrict.youtube.com"},
    ExactRewrite{"www.youtube.com", "restrict.youtube.com"},
    ExactRewrite{"m.youtube.com", "restrict.youtube.com"},
    ExactRewrite{"youtubei.googleapis.com", "restrict.youtube.com"},
    ExactRewrite{"youtube.googleapis.com", "restrict.youtube.com"},
    ExactRewrite{"www.youtube-nocookie.com", "restrict.youtube.com"},
};

// Exact names only: a browser asks the canary to learn whether the network wants its own DNS, and
// the relay service stays off when its hosts do not resolve.
constexpr std::array<std::string_view, 4> kCanaryNames = {
    kEncryptedDnsCanary,
    "mask.icloud.com",
    "mask-h2.icloud.com",
    "mask-canary.icloud.com",
};

// Public DNS-over-HTTPS services; each entry also covers its subdomains.
constexpr std::array<std::string_view, 42> kDohHosts = {
    "dns.google",
    "cloudflare-dns.com",
    "one.one.one.one",
    "dns.quad9.net",
    "dns9.quad9.net",
    "dns10.quad9.net",
    "dns11.quad9.net",
    "doh.opendns.com",
    "doh.familyshield.opendns.com",
    "doh.umbrella.com",
    "dns.adguard.com",
    "dns.adguard-dns.com",
    "dns-family.adguard.com",
    "dns-unfiltered.adguard.com",
    "doh.cleanbrowsing.org",
    "dns.nextdns.io",
    "doh.dns.sb",
    "dns.twnic.tw",
    "doh.mullvad.net",
    "dns.mullvad.net",
    "doh.libredns.gr",
    "dns.switch.ch",
    "doh.applied-privacy.net",
    "dns.digitale-gesellschaft.ch",
    "doh.ffmuc.net",
    "dns.controld.com",
    "freedns.controld.com",
    "doh.xfinity.com",
    "dns.alidns.com",
    "doh.pub",
    "doh.360.cn",
    "dns0.eu",
    "doh.securedns.eu",
    "dns.decloudus.com",
    "doh.tiar.app",
    "odvr.nic.cz",
    "doh.crypto.sx",
    "dns.rubyfish.cn",
    "dns.njal.la",
    "ordns.he.net",
    "doh.sandbox.opendns.com",
    "dns.comss.one",
};

bool is_short_ending(std::string_view label) {
  return !label.empty() && label.size() <= 3 &&
         std::all_of(label.begin(), label.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// "google" as the first label, or the second after "www", then one or two endings of 1–3 letters.
bool is_google_name(std::string_view name) {
  auto next_label = [&name]() {
    size_t dot = name.find('.');
    std::string_view label = name.substr(0, dot);
    name.remove_prefix(dot == std::string_view::npos ? name.size() : dot + 1);
    return label;
  };
  std::string_view label = next_label();
  if (label == "www" && !name.empty()) label = next_label();
  if (label != kGoogleLabel) return false;
  int endings = 0;
  while (!name.empty()) {
    if (++endings > 2 || !is_short_ending(next_label())) return false;
  }
  return endings >= 1;
}

Bytes block_answer(ByteView message, const DnsQuery& query) {
  DnsReplyWriter reply(message, query, kRcodeNoError);
  if (query.qtype == kTypeA || query.qtype == kTypeAaaa) {
    std::array<uint8_t, 16> zeros{};
    size_t len = query.qtype == kTypeA ? 4 : 16;
    reply.add_question_record(query.qtype, kBlockTtl, ByteView(zeros.data(), len));
  }
  return std::move(reply).finish();
}

std::optional<Bytes> rewrite_answer(ByteView message, const DnsQuery& query, std::string_view target,
                                    const Bytes& answer) {
  auto records = read_answer_records(answer);
  // The count field has 16 bits and the CNAME takes one of them.
  if (!records.ok() || records->records.size() >= 0xFFFF) return std::nullopt;
  DnsReplyWriter reply(message, query, records->rcode);
  reply.add_question_cname(target, kRewriteTtl);
  for (const DnsRecord& r : records->records) {
    // Names inside the records are written out in full, so an answer can grow well past what the
    // upstream sent: one that even TCP cannot carry is no answer (UDP clients get it truncated).
    if (!reply.add_record(r) || reply.size() > kMaxDnsMessage) return std::nullopt;
  }
  return std::move(reply).finish();
}

}  // namespace

std::optional<std::string_view> safe_search_target(std::string_view name) {
  if (is_google_name(name)) return kGoogleSafe;
  for (const auto& row : kExactRewrites) {
    if (row.name == name) return row.target;
  }
  return std::nullopt;
}

bool is_encrypted_dns_canary(std::string_view name) {
  return std::find(kCanaryNames.begin(), kCanaryNames.end(), name) != kCanaryNames.end();
}

bool is_doh_host(std::string_view name) {
  // The name itself, then each suffix after a dot, longest first.
  for (std::string_view rest = name;;) {
    if (std::find(kDohHosts.begin(), kDohHosts.end(), rest) != kDohHosts.end()) return true;
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    rest.remove_prefix(dot + 1);
  }
}

DnsVerdict decide_dns_verdict(const ResolverFilter& filter, std::string_view name) {
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || !filter.enabled) return {};
  DnsVerdict tentative;
  if (filter.safe_search) {
    if (auto target = safe_search_target(name)) tentative = {Kind::kRewrite, std::string(*target)};
  }
  // One walk answers both the lists and the categories: the lists are asked first at every level,
  // and the database only when no list entry matched.
  domaindb::SiteMatch match = domaindb::lookup_host(filter.rules, filter.database.get(), name);
  if (match.source == domaindb::MatchSource::BlockList) return {Kind::kBlock, {}};
  if (match.source == domaindb::MatchSource::AllowList) return tentative;
  if (filter.block_encrypted_dns) {
    if (is_encrypted_dns_canary(name)) return {Kind::kNxdomain, {}};
    if (is_doh_host(name)) return {Kind::kBlock, {}};
  }
  if (match.action != domaindb::SiteAction::kAllow) return {Kind::kBlock, {}};
  return tentative;
}

QueryStart start_dns_query(const ResolverShared& shared, ByteView message, const ForwardEnv& env) {
  DnsStats& stats = *shared.stats;
  // A response is not a query: answering one would let a spoofed packet from the resolver's own
  // address make it answer itself for ever.
  if (message.size() >= 3 && is_dns_response(message)) return NoReply{};
  stats.queries.fetch_add(1, std::memory_order_relaxed);
  if (message.size() >= kHeaderSize && dns_opcode(message) != 0)
    return AnswerNow{build_bare_reply(message, kRcodeNotImp)};
  auto query = parse_dns_query(message);
  if (!query.ok()) {
    if (message.size() < kHeaderSize) return NoReply{};
    return AnswerNow{build_formerr_reply(message)};
  }
  DnsVerdict verdict = shared.filter->read(
      [&](const ResolverFilter& filter) { return decide_dns_verdict(filter, query->name); });

  switch (verdict.kind) {
    case Kind::kBlock:
      stats.blocked.fetch_add(1, std::memory_order_relaxed);
      return AnswerNow{block_answer(message, *query)};
    case Kind::kNxdomain:
      stats.blocked.fetch_add(1, std::memory_order_relaxed);
      return AnswerNow{build_dns_reply(message, *query, kRcodeNxDomain)};
    case Kind::kPass:
    case Kind::kRewrite:
      break;
  }
  PendingForward pending;
  pending.message.assign(message.begin(), message.end());
  pending.query = std::move(*query);
  pending.upstreams = shared.upstreams->copy();
  if (verdict.kind == Kind::kRewrite) {
    stats.safe_search.fetch_add(1, std::memory_order_relaxed);
    base::Result<uint16_t> id = env.fresh_id ? base::Result<uint16_t>(env.fresh_id()) : base::random_u16();
    if (!id.ok()) {
      // No id that an answer could be matched by: the query fails like one no upstream answered.
      stats.failed.fetch_add(1, std::memory_order_relaxed);
      return AnswerNow{build_dns_reply(message, pending.query, kRcodeServFail)};
    }
    pending.ask = build_dns_query(*id, verdict.target, pending.query.qtype);
    pending.rewrite_target = std::move(verdict.target);
  } else {
    pending.ask = pending.message;
  }
  return pending;
}

std::optional<Bytes> finish_dns_query(const ResolverShared& shared, const PendingForward& pending,
                                      base::Result<Bytes> upstream_answer) {
  DnsStats& stats = *shared.stats;
  if (upstream_answer.ok()) {
    if (pending.rewrite_target.empty()) {
      stats.forwarded.fetch_add(1, std::memory_order_relaxed);
      return std::move(*upstream_answer);
    }
    if (auto reply = rewrite_answer(pending.message, pending.query, pending.rewrite_target, *upstream_answer))
      return reply;
  }
  stats.failed.fetch_add(1, std::memory_order_relaxed);
  return build_dns_reply(pending.message, pending.query, kRcodeServFail);
}

std::optional<Bytes> handle_dns_query(const ResolverShared& shared, ByteView message, const ForwardEnv& env) {
  QueryStart start = start_dns_query(shared, message, env);
  if (AnswerNow* answer = std::get_if<AnswerNow>(&start)) return std::move(answer->reply);
  const PendingForward* pending = std::get_if<PendingForward>(&start);
  if (!pending) return std::nullopt;
  return finish_dns_query(shared, *pending, forward_query(pending->upstreams, pending->ask, env));
}

}  // namespace selk::guardian::dns
