#include "guardian/common/dns/query.h"

#include <gtest/gtest.h>

#include "domaindb/db_writer.h"
#include "guardian/testing/fake_upstream.h"

namespace selk::guardian::dns {

void PrintTo(const DnsVerdict& v, std::ostream* os) { *os << static_cast<int>(v.kind) << " " << v.target; }

namespace {

using base::net::IpAddress;
using base::net::SocketAddress;
using domaindb::Category;
using Kind = DnsVerdict::Kind;
using testing::count_at;
using testing::FakeUpstream;
using testing::rcode_of;

std::shared_ptr<const domaindb::DomainDb> small_db() {
  domaindb::DbBuilder builder;
  EXPECT_TRUE(builder.add_domain("adult.example", Category(Category::kAdult).bit()).ok());
  EXPECT_TRUE(builder.add_domain("ads.example", Category(Category::kPopupAds).bit()).ok());
  EXPECT_TRUE(builder.add_domain("news.example", Category(Category::kNews).bit()).ok());
  auto image = builder.build({});
  EXPECT_TRUE(image.ok());
  auto db = domaindb::DomainDb::from_bytes(domaindb::SharedBytes::of(std::move(*image)), std::nullopt);
  EXPECT_TRUE(db.ok()) << db.error().message();
  return *db;
}

ResolverFilter full_filter() {
  ResolverFilter f;
  f.enabled = true;
  f.safe_search = true;
  f.block_encrypted_dns = true;
  f.rules.block_hosts = {"blocked.example", "inner.allowed.example", "both.example", "bing.com"};
  f.rules.allow_hosts = {"allowed.example", "inner.blocked.example", "both.example", "adult.example",
                         "google.de"};
  f.rules.block_mask = Category(Category::kAdult).bit();
  f.rules.quiet_mask = Category(Category::kPopupAds).bit();
  f.database = small_db();
  return f;
}

struct VerdictCase {
  std::string name;
  DnsVerdict verdict;
};

const DnsVerdict kPass{};
const DnsVerdict kBlock{Kind::kBlock, {}};
const DnsVerdict kNx{Kind::kNxdomain, {}};
DnsVerdict rewrite(std::string t) { return {Kind::kRewrite, std::move(t)}; }

TEST(DecideDnsVerdictTest, FullFilter) {
  ResolverFilter filter = full_filter();
  const VerdictCase cases[] = {
      {"", kPass},
      {"example.org", kPass},
      {"blocked.example", kBlock},
      {"deep.blocked.example", kBlock},
      // The more specific entry wins, and at one level the block list does.
      {"inner.blocked.example", kPass},
      {"x.inner.allowed.example", kBlock},
      {"allowed.example", kPass},
      {"both.example", kBlock},
      // The trailing dot of a name is not part of it.
      {"blocked.example.", kBlock},
      // Safe search, and its interplay with the lists.
      {"google.com", rewrite("forcesafesearch.google.com")},
      {"www.google.co.uk", rewrite("forcesafesearch.google.com")},
      {"google.de", rewrite("forcesafesearch.google.com")},
      {"google.info", kPass},
      {"google.co.uk.x", kPass},
      {"www.google", kPass},
      {"mail.google.com", kPass},
      {"bing.com", kBlock},
      // Host normalisation drops the "www": the block list's "bing.com" covers it.
      {"www.bing.com", kBlock},
      {"www.duckduckgo.com", rewrite("safe.duckduckgo.com")},
      {"lite.duckduckgo.com", rewrite("safe.duckduckgo.com")},
      {"safe.duckduckgo.com", kPass},
      {"m.youtube.com", rewrite("restrict.youtube.com")},
      {"youtubei.googleapis.com", rewrite("restrict.youtube.com")},
      {"www.youtube-nocookie.com", rewrite("restrict.youtube.com")},
      {"youtube-nocookie.com", kPass},
      // Encrypted DNS: exact canary names, DoH hosts with their subdomains.
      {"use-application-dns.net", kNx},
      {"x.use-application-dns.net", kPass},
      {"mask.icloud.com", kNx},
      {"mask-h2.icloud.com", kNx},
      {"dns.google", kBlock},
      {"a.b.cloudflare-dns.com", kBlock},
      {"notcloudflare-dns.com", kPass},
      // Categories: the block mask, the second mask, an allowed category, an allow-list hit.
      {"www.adult.example", kPass},
      {"ads.example", kBlock},
      {"cdn.ads.example", kBlock},
      {"news.example", kPass},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_dns_verdict(filter, c.name), c.verdict) << c.name;
  }
}

TEST(DecideDnsVerdictTest, SwitchesOff) {
  ResolverFilter filter = full_filter();
  filter.rules.allow_hosts.clear();
  const VerdictCase on[] = {{"adult.example", kBlock},
                            {"google.com", rewrite("forcesafesearch.google.com")},
                            {"use-application-dns.net", kNx},
                            {"dns.google", kBlock}};
  for (const auto& c : on) EXPECT_EQ(decide_dns_verdict(filter, c.name), c.verdict) << c.name;

  ResolverFilter off = filter;
  off.enabled = false;
  for (const auto& c : on) EXPECT_EQ(decide_dns_verdict(off, c.name), kPass) << c.name;
  EXPECT_EQ(decide_dns_verdict(off, "blocked.example"), kPass);

  ResolverFilter partial = filter;
  partial.safe_search = false;
  partial.block_encrypted_dns = false;
  partial.database = nullptr;
  const VerdictCase rest[] = {{"adult.example", kPass},
                              {"google.com", kPass},
                              {"use-application-dns.net", kPass},
                              {"dns.google", kPass},
                              {"blocked.example", kBlock}};
  for (const auto& c : rest) EXPECT_EQ(decide_dns_verdict(partial, c.name), c.verdict) << c.name;
}

class HandleDnsQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(upstream.ok());
    shared = new_resolver_state(full_filter(), Upstreams{{upstream.address()}, {}});
  }
  Bytes ask(std::string_view name, uint16_t qtype, uint16_t id = 0x1234) {
    auto a = handle_dns_query(shared, build_dns_query(id, name, qtype));
    EXPECT_TRUE(a.has_value());
    return a.value_or(Bytes{});
  }
  std::string stats() const { return format_dns_stats(*shared.stats); }

  FakeUpstream upstream;
  ResolverShared shared;
};

// The reply header and question of `query` followed by `records`.
Bytes expected_reply(const Bytes& query, uint8_t rcode, uint16_t count,
                     std::initializer_list<uint8_t> records) {
  auto q = parse_dns_query(query);
  Bytes out = build_dns_reply(query, *q, rcode);
  out[6] = static_cast<uint8_t>(count >> 8);
  out[7] = static_cast<uint8_t>(count);
  out.insert(out.end(), records);
  return out;
}

TEST_F(HandleDnsQueryTest, BlockAnswersByType) {
  Bytes a = build_dns_query(7, "blocked.example", kTypeA);
  EXPECT_EQ(handle_dns_query(shared, a),
            expected_reply(a, 0, 1, {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 0, 0, 0, 0}));
  Bytes aaaa = build_dns_query(8, "blocked.example", kTypeAaaa);
  EXPECT_EQ(handle_dns_query(shared, aaaa),
            expected_reply(aaaa, 0, 1, {0xC0, 0x0C, 0, 28, 0, 1, 0, 0, 0, 60, 0, 16, 0, 0,
                                        0,    0,    0, 0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0}));
  for (uint16_t t : {kTypeMx, uint16_t{16}}) {
    Bytes q = build_dns_query(9, "blocked.example", t);
    EXPECT_EQ(handle_dns_query(shared, q), expected_reply(q, 0, 0, {}));
  }
  Bytes canary = build_dns_query(10, "use-application-dns.net", kTypeA);
  EXPECT_EQ(handle_dns_query(shared, canary), expected_reply(canary, 3, 0, {}));
  EXPECT_EQ(stats(), "5 queries, 5 blocked, 0 safe-search, 0 forwarded, 0 failed");
  EXPECT_TRUE(upstream.names().empty());
}

TEST_F(HandleDnsQueryTest, PassIsForwardedAsReceived) {
  Bytes q = build_dns_query(0xBEEF, "example.org", kTypeA);
  auto a = handle_dns_query(shared, q);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, testing::zone_answer(q));
  ASSERT_EQ(upstream.queries().size(), 1u);
  // Forwarding changes only the id on the way out.
  Bytes sent = upstream.queries()[0];
  EXPECT_EQ(Bytes(sent.begin() + 2, sent.end()), Bytes(q.begin() + 2, q.end()));
  // The root is forwarded even with the filter on.
  EXPECT_EQ(rcode_of(ask("", kTypeNs)), 0);
  EXPECT_EQ(stats(), "2 queries, 0 blocked, 0 safe-search, 2 forwarded, 0 failed");
}

TEST_F(HandleDnsQueryTest, RewriteAnswersTheCnameThenTheTargetsRecords) {
  Bytes q = build_dns_query(0x0101, "www.google.com", kTypeAaaa);
  auto a = handle_dns_query(shared, q);
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(upstream.names(), std::vector<std::string>{"forcesafesearch.google.com"});
  auto asked = parse_dns_query(upstream.queries()[0]);
  EXPECT_EQ(asked->qtype, kTypeAaaa);

  Bytes cname;
  encode_dns_name("forcesafesearch.google.com", cname);
  Bytes expected =
      expected_reply(q, 0, 2, {0xC0, 0x0C, 0, 5, 0, 1, 0, 0, 1, 44, 0, static_cast<uint8_t>(cname.size())});
  expected.insert(expected.end(), cname.begin(), cname.end());
  // The upstream named the target through a pointer; the reply points to the CNAME's target.
  const size_t target_at = q.size() + 2 + 10;
  expected.insert(expected.end(),
                  {static_cast<uint8_t>(0xC0 | (target_at >> 8)), static_cast<uint8_t>(target_at)});
  expected.insert(expected.end(), {0,    28, 0, 1, 0, 0, 0, 120, 0, 16, 0x20, 0x01, 0x0d,
                                   0xb8, 0,  0, 0, 0, 0, 0, 0,   0, 0,  0,    0,    1});
  EXPECT_EQ(*a, expected);
  EXPECT_EQ(stats(), "1 queries, 0 blocked, 1 safe-search, 0 forwarded, 0 failed");
}

TEST_F(HandleDnsQueryTest, MalformedMessages) {
  Bytes q = build_dns_query(0x2222, "example.org", kTypeA);
  // Eleven bytes: nothing at all.
  EXPECT_EQ(handle_dns_query(shared, ByteView(q).first(11)), std::nullopt);
  // Two questions: FORMERR with the header as received but QR, RCODE 1 and no counts.
  Bytes two = q;
  two[5] = 2;
  two[3] = 0x10;
  EXPECT_EQ(handle_dns_query(shared, two), (Bytes{0x22, 0x22, 0x81, 0x11, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(stats(), "2 queries, 0 blocked, 0 safe-search, 0 forwarded, 0 failed");
}

TEST_F(HandleDnsQueryTest, AResponseIsDroppedUncountedAndOtherOpcodesAreNotImplemented) {
  Bytes q = build_dns_query(0x3333, "example.org", kTypeA);
  // A response, as a spoof from the resolver's own address would send it (and a bare header).
  Bytes response = testing::zone_answer(q);
  EXPECT_EQ(handle_dns_query(shared, response), std::nullopt);
  Bytes bare(q.begin(), q.begin() + kHeaderSize);
  bare[2] |= 0x80;
  EXPECT_EQ(handle_dns_query(shared, bare), std::nullopt);
  // STATUS (2) and NOTIFY (4), well-formed otherwise: NOTIMP, nothing forwarded.
  for (uint8_t opcode : {2, 4}) {
    Bytes other = q;
    other[2] = static_cast<uint8_t>((other[2] & 0x87) | (opcode << 3));
    EXPECT_EQ(
        handle_dns_query(shared, other),
        (Bytes{0x33, 0x33, static_cast<uint8_t>(0x80 | (opcode << 3) | 0x01), 0x04, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  EXPECT_TRUE(upstream.queries().empty());
  EXPECT_EQ(stats(), "2 queries, 0 blocked, 0 safe-search, 0 forwarded, 0 failed");
}

// The forwarder's half: which of the three outcomes each kind of message starts, and for a forward
// what goes upstream; nothing is asked upstream yet.
TEST_F(HandleDnsQueryTest, StartTellsNoReplyAnswerNowOrForward) {
  const Bytes pass = build_dns_query(0x4444, "example.org", kTypeA);
  Bytes notify = pass;
  notify[2] = static_cast<uint8_t>((notify[2] & 0x87) | (4 << 3));
  struct Case {
    const char* what;
    Bytes message;
    size_t outcome;  // the QueryStart alternative: 0 no reply, 1 answer now, 2 forward
    std::string asked_name;
    std::string rewrite_target;
  };
  const Case cases[] = {
      {"a response", testing::zone_answer(pass), 0, "", ""},
      {"under a header", Bytes(pass.begin(), pass.begin() + 11), 0, "", ""},
      {"another opcode", notify, 1, "", ""},
      {"a blocked name", build_dns_query(1, "blocked.example", kTypeA), 1, "", ""},
      {"a passed name", pass, 2, "example.org", ""},
      {"a safe-search name", build_dns_query(2, "www.google.com", kTypeA), 2, "forcesafesearch.google.com",
       "forcesafesearch.google.com"},
  };
  for (const Case& c : cases) {
    QueryStart start = start_dns_query(shared, c.message);
    ASSERT_EQ(start.index(), c.outcome) << c.what;
    if (const PendingForward* forward = std::get_if<PendingForward>(&start)) {
      EXPECT_EQ(forward->message, c.message) << c.what;
      EXPECT_EQ(forward->rewrite_target, c.rewrite_target) << c.what;
      auto asked = parse_dns_query(forward->ask);
      ASSERT_TRUE(asked.ok()) << c.what;
      EXPECT_EQ(asked->name, c.asked_name) << c.what;
      if (c.rewrite_target.empty()) {
        EXPECT_EQ(forward->ask, c.message) << c.what;
      }
      EXPECT_EQ(forward->upstreams, (Upstreams{{upstream.address()}, {}})) << c.what;
    }
  }
  EXPECT_TRUE(upstream.queries().empty());
}

TEST_F(HandleDnsQueryTest, UpstreamFailureIsServfail) {
  // A port nobody listens on: the closed socket's port.
  SocketAddress dead;
  {
    auto s = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
    ASSERT_TRUE(s.ok());
    dead = *s->local_address();
  }
  shared.upstreams->replace(Upstreams{{dead}, {}});
  Bytes q = build_dns_query(0x3333, "example.org", kTypeA);
  EXPECT_EQ(handle_dns_query(shared, q), expected_reply(q, 2, 0, {}));
  Bytes r = build_dns_query(0x3334, "google.com", kTypeA);
  EXPECT_EQ(handle_dns_query(shared, r), expected_reply(r, 2, 0, {}));
  EXPECT_EQ(stats(), "2 queries, 0 blocked, 1 safe-search, 0 forwarded, 2 failed");
}

// An upstream answer of `count` records for the asked name, each of type `rtype` with `rdata`.
Bytes answer_of_records(ByteView query, uint16_t count, uint16_t rtype, const Bytes& first_rdata,
                        const Bytes& rdata) {
  auto q = parse_dns_query(query);
  Bytes out = build_dns_reply(query, *q, kRcodeNoError);
  out[6] = static_cast<uint8_t>(count >> 8);
  out[7] = static_cast<uint8_t>(count);
  for (uint16_t i = 0; i < count; ++i) {
    const Bytes& data = i == 0 ? first_rdata : rdata;
    out.insert(out.end(),
               {0xC0, 0x0C, static_cast<uint8_t>(rtype >> 8), static_cast<uint8_t>(rtype), 0, 1, 0, 0, 0, 60,
                static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())});
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// The safe-search rewrite writes names out again: repeated owners are compressed, and an answer
// that would outgrow what TCP can carry is a failure, not a reply.
TEST_F(HandleDnsQueryTest, RewriteStaysSmallAndRefusesWhatTcpCannotCarry) {
  testing::FakeUpstream many([](ByteView query) {
    return answer_of_records(query, 250, kTypeA, {1, 2, 3, 4}, {1, 2, 3, 4});
  });
  ASSERT_TRUE(many.ok());
  shared.upstreams->replace(Upstreams{{many.address()}, {}});
  Bytes q = build_dns_query(0x5555, "www.google.com", kTypeA);
  auto a = handle_dns_query(shared, q);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(count_at(*a, 6), 251);
  // 250 records of a pointer, ten fixed bytes and four of data, after the CNAME.
  Bytes cname;
  encode_dns_name("forcesafesearch.google.com", cname);
  EXPECT_EQ(a->size(), q.size() + 12 + cname.size() + 250 * 16);

  // Each record's data names one long name through a pointer: 14 bytes in, some 260 out.
  testing::FakeUpstream growing([](ByteView query) {
    Bytes long_name;
    encode_dns_name(std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                        std::string(60, 'd'),
                    long_name);
    const size_t first_data_at = query.size() + 12;
    return answer_of_records(
        query, 270, kTypeCname, long_name,
        {static_cast<uint8_t>(0xC0 | (first_data_at >> 8)), static_cast<uint8_t>(first_data_at)});
  });
  ASSERT_TRUE(growing.ok());
  shared.upstreams->replace(Upstreams{{growing.address()}, {}});
  Bytes big = build_dns_query(0x5556, "www.google.com", kTypeA);
  EXPECT_EQ(handle_dns_query(shared, big), expected_reply(big, kRcodeServFail, 0, {}));
  EXPECT_EQ(stats(), "2 queries, 0 blocked, 2 safe-search, 0 forwarded, 1 failed");
}

TEST_F(HandleDnsQueryTest, RewriteKeepsTheUpstreamsRcode) {
  ResolverFilter f = full_filter();
  shared.filter->replace(f);
  // The upstream zone has nothing for the target's MX: NOERROR with the CNAME alone.
  Bytes q = build_dns_query(0x4444, "duckduckgo.com", kTypeMx);
  auto a = handle_dns_query(shared, q);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(rcode_of(*a), 0);
  EXPECT_EQ(count_at(*a, 6), 1);

  // An upstream that does not know the target at all: its NXDOMAIN reaches the client, still
  // with the CNAME that explains the answer.
  testing::FakeUpstream nowhere([](ByteView query) {
    auto parsed = parse_dns_query(query);
    return parsed.ok() ? build_dns_reply(query, *parsed, kRcodeNxDomain) : Bytes{};
  });
  ASSERT_TRUE(nowhere.ok());
  shared.upstreams->replace(Upstreams{{nowhere.address()}, {}});
  Bytes nx = build_dns_query(0x4445, "www.google.com", kTypeA);
  auto b = handle_dns_query(shared, nx);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(rcode_of(*b), kRcodeNxDomain);
  EXPECT_EQ(count_at(*b, 6), 1);
  EXPECT_EQ(nowhere.names(), std::vector<std::string>{"forcesafesearch.google.com"});
}

}  // namespace
}  // namespace selk::guardian::dns
