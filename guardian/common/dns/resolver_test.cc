#include "guardian/common/dns/resolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "guardian/common/dns/query.h"
#include "guardian/testing/fake_upstream.h"

namespace selk::guardian::dns {
namespace {

using base::net::IpAddress;
using base::net::SocketAddress;
using base::net::TcpStream;
using testing::ask_udp;
using testing::count_at;
using testing::FakeUpstream;
using testing::rcode_of;

ResolverFilter blocking_filter() {
  ResolverFilter f;
  f.enabled = true;
  f.block_encrypted_dns = true;
  f.rules.block_hosts = {"blocked.example"};
  return f;
}

class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(upstream.ok());
    shared = new_resolver_state(blocking_filter(), Upstreams{{upstream.address()}, {}});
    auto h = start_resolver({{IpAddress::v4_loopback(), 0}}, shared);
    ASSERT_TRUE(h.ok()) << h.error().message();
    handle.emplace(std::move(*h));
    ASSERT_EQ(handle->addresses().size(), 1u);
    address = handle->addresses()[0];
  }

  base::Result<TcpStream> connect() {
    auto s = TcpStream::connect(address, 3000);
    if (s.ok()) (void)s->set_read_timeout(5000);
    return s;
  }

  FakeUpstream upstream;
  ResolverShared shared;
  std::optional<ResolverHandle> handle;
  SocketAddress address;
};

TEST_F(ResolverTest, ListensOnOneSystemChosenPortForUdpAndTcp) {
  EXPECT_EQ(address.ip, IpAddress::v4_loopback());
  EXPECT_NE(address.port, 0);
  auto udp = ask_udp(address, build_dns_query(1, "blocked.example", kTypeA));
  ASSERT_TRUE(udp.has_value());
  EXPECT_EQ(count_at(*udp, 6), 1);
  auto tcp = connect();
  ASSERT_TRUE(tcp.ok()) << tcp.error().message();
  ASSERT_TRUE(write_tcp_dns_message(*tcp, build_dns_query(2, "example.org", kTypeA)).ok());
  auto answer = read_tcp_dns_message(*tcp);
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(count_at(*answer, 6), 1);
}

TEST_F(ResolverTest, LongUdpAnswerIsTruncatedAndTcpGetsItWhole) {
  struct Case {
    const char* name;
    uint8_t rcode;
  };
  for (Case c : {Case{"big.example", 0}, Case{"bignx.example", 3}}) {
    Bytes query = build_dns_query(0x5151, c.name, kTypeA);
    Bytes full = testing::zone_answer(query);
    ASSERT_GT(full.size(), 590u);
    auto udp = ask_udp(address, query);
    ASSERT_TRUE(udp.has_value()) << c.name;
    auto parsed = parse_dns_query(query);
    DnsReplyWriter writer(query, *parsed, c.rcode);
    writer.set_truncated();
    Bytes expected = std::move(writer).finish();
    EXPECT_EQ(*udp, expected) << c.name;
    EXPECT_EQ(udp->size(), query.size());

    auto tcp = connect();
    ASSERT_TRUE(tcp.ok());
    ASSERT_TRUE(write_tcp_dns_message(*tcp, query).ok());
    auto answer = read_tcp_dns_message(*tcp);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, full) << c.name;
  }
}

TEST_F(ResolverTest, ShortMessagesGetNoAnswer) {
  Bytes query = build_dns_query(0x6161, "example.org", kTypeA);
  EXPECT_EQ(ask_udp(address, ByteView(query).first(11), 700), std::nullopt);
  EXPECT_EQ(format_dns_stats(*shared.stats), "1 queries, 0 blocked, 0 safe-search, 0 forwarded, 0 failed");

  auto tcp = connect();
  ASSERT_TRUE(tcp.ok());
  ASSERT_TRUE(write_tcp_dns_message(*tcp, ByteView(query).first(11)).ok());
  uint8_t byte = 0;
  auto n = tcp->read({&byte, 1});
  // The connection ends (or is reset) without an answer.
  EXPECT_TRUE(!n.ok() || *n == 0);
}

TEST_F(ResolverTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  std::vector<TcpStream> held;
  for (int i = 0; i < kMaxTcpConnections; ++i) {
    auto s = connect();
    ASSERT_TRUE(s.ok()) << i;
    // An answer proves that the connection was accepted and counted.
    ASSERT_TRUE(
        write_tcp_dns_message(*s, build_dns_query(static_cast<uint16_t>(i), "blocked.example", kTypeA)).ok());
    ASSERT_TRUE(read_tcp_dns_message(*s).ok()) << i;
    held.push_back(std::move(*s));
  }
  auto extra = connect();
  ASSERT_TRUE(extra.ok());
  uint8_t byte = 0;
  auto n = extra->read({&byte, 1});
  EXPECT_TRUE(!n.ok() || *n == 0);
  if (!n.ok()) {
    EXPECT_EQ(n.error().message().find("timed out"), std::string::npos) << n.error().message();
  }

  // A place freed is served again.
  held.pop_back();
  auto again = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool served = false;
  while (!served && std::chrono::steady_clock::now() < again) {
    auto s = connect();
    ASSERT_TRUE(s.ok());
    served = write_tcp_dns_message(*s, build_dns_query(99, "blocked.example", kTypeA)).ok() &&
             read_tcp_dns_message(*s).ok();
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
}

// A client may take 10 s for one whole message, however it spreads its bytes over them.
TEST_F(ResolverTest, ATricklingTcpClientLosesItsConnectionAtTheMessageDeadline) {
  auto s = connect();
  ASSERT_TRUE(s.ok());
  Bytes framed = {0, 29};
  Bytes query = build_dns_query(5, "blocked.example", kTypeA);
  framed.insert(framed.end(), query.begin(), query.end());
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (uint8_t byte : framed) {
    if (!s->write({&byte, 1}).ok()) {
      closed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(14)) break;
  }
  if (!closed) {
    uint8_t got = 0;
    (void)s->set_read_timeout(3000);
    auto n = s->read({&got, 1});
    closed = !n.ok() ? !base::is_timed_out(n.error()) : *n == 0;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(took, std::chrono::milliseconds(kTcpClientTimeoutMs - 500));
  EXPECT_LT(took, std::chrono::milliseconds(kTcpClientTimeoutMs + 4'000));
}

TEST_F(ResolverTest, NothingAnswersOneSecondAfterTheHandleIsDropped) {
  Bytes query = build_dns_query(0x7171, "blocked.example", kTypeA);
  ASSERT_TRUE(ask_udp(address, query).has_value());
  handle.reset();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(ask_udp(address, query, 1000), std::nullopt);
  EXPECT_FALSE(TcpStream::connect(address, 1000).ok());
}

// The drop is an ordered stop: when it returns, no resolver thread holds the shared cells and a
// silent TCP client has been let go, rather than being held for its 10 s silence allowance.
TEST_F(ResolverTest, DroppingTheHandleWaitsForEveryThreadIncludingTcpClients) {
  auto silent = connect();
  ASSERT_TRUE(silent.ok());
  auto served = connect();
  ASSERT_TRUE(served.ok());
  ASSERT_TRUE(write_tcp_dns_message(*served, build_dns_query(0x7272, "blocked.example", kTypeA)).ok());
  ASSERT_TRUE(read_tcp_dns_message(*served).ok());

  auto start = std::chrono::steady_clock::now();
  handle.reset();
  // Well short of the silent client's allowance, which a drop that waited for it would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTcpClientTimeoutMs / 2));
  EXPECT_EQ(shared.filter.use_count(), 1);
  EXPECT_EQ(shared.upstreams.use_count(), 1);
  EXPECT_EQ(shared.stats.use_count(), 1);
  for (TcpStream* client : {&*silent, &*served}) {
    ASSERT_TRUE(client->set_read_timeout(2000).ok());
    uint8_t byte = 0;
    auto n = client->read({&byte, 1});
    // Closed (or reset), not still waiting for the client to speak.
    EXPECT_TRUE(!n.ok() || *n == 0);
    if (!n.ok()) {
      EXPECT_FALSE(base::is_timed_out(n.error())) << n.error().message();
    }
  }
}

TEST_F(ResolverTest, FilterReplacedWhileRunningTakesEffect) {
  Bytes query = build_dns_query(0x8181, "example.org", kTypeA);
  ResolverFilter f = blocking_filter();
  f.rules.block_hosts.insert("example.org");
  shared.filter->replace(f);
  auto a = ask_udp(address, query);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ((*a)[a->size() - 1], 0);  // 0.0.0.0
  EXPECT_TRUE(upstream.names().empty());
}

// Many clients' queries arriving together, answered from the filter, from upstream and as
// malformed, each reach their own client with their own answer.
TEST_F(ResolverTest, QueriesOfManyClientsAtOnceEachGetTheirOwnAnswer) {
  enum class Expect { kBlocked, kForwarded, kFormErr };
  constexpr int kClients = 4;
  constexpr int kPerClient = 30;
  std::vector<base::net::UdpSocket> clients;
  for (int c = 0; c < kClients; ++c) {
    auto s = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->set_receive_timeout(3000).ok());
    clients.push_back(std::move(*s));
  }
  auto expect_of = [](int i) { return static_cast<Expect>(i % 3); };
  std::vector<std::vector<Bytes>> sent(kClients, std::vector<Bytes>(kPerClient));
  for (int i = 0; i < kPerClient; ++i) {
    for (int c = 0; c < kClients; ++c) {
      const auto id = static_cast<uint16_t>(c * 0x100 + i);
      Bytes q;
      switch (expect_of(i)) {
        case Expect::kBlocked:
          q = build_dns_query(id, "blocked.example", kTypeA);
          break;
        case Expect::kForwarded:
          q = build_dns_query(id, std::to_string(id) + ".example", kTypeA);
          break;
        case Expect::kFormErr:
          // A header that asks no question.
          q = build_dns_query(id, "x.example", kTypeA);
          q.resize(kHeaderSize);
          q[5] = 0;
          break;
      }
      ASSERT_TRUE(clients[c].send_to(q, address).ok());
      sent[c][i] = std::move(q);
    }
  }
  Bytes buf(4096);
  for (int c = 0; c < kClients; ++c) {
    std::vector<bool> answered(kPerClient, false);
    for (int got = 0; got < kPerClient; ++got) {
      auto n = clients[c].receive(buf);
      ASSERT_TRUE(n.ok()) << "client " << c << " after " << got << " answers: " << n.error().message();
      const Bytes a(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
      const uint16_t id = count_at(a, 0);
      ASSERT_EQ(id >> 8, c) << "an answer of another client";
      const int i = id & 0xff;
      ASSERT_LT(i, kPerClient);
      EXPECT_FALSE(answered[i]) << "twice: " << i;
      answered[i] = true;
      const ByteView last4 = ByteView(a).last(4);
      switch (expect_of(i)) {
        case Expect::kBlocked:
          EXPECT_TRUE(is_answer_to(a, sent[c][i])) << i;
          EXPECT_EQ(rcode_of(a), kRcodeNoError) << i;
          EXPECT_EQ(Bytes(last4.begin(), last4.end()), (Bytes{0, 0, 0, 0})) << i;
          break;
        case Expect::kForwarded:
          EXPECT_TRUE(is_answer_to(a, sent[c][i])) << i;
          EXPECT_EQ(rcode_of(a), kRcodeNoError) << i;
          EXPECT_EQ(Bytes(last4.begin(), last4.end()), (Bytes{192, 0, 2, 1})) << i;
          break;
        case Expect::kFormErr:
          EXPECT_EQ(rcode_of(a), kRcodeFormErr) << i;
          break;
      }
    }
  }
}

TEST(StartResolverTest, BindFailuresNameTheProtocolAndAddress) {
  auto shared = new_resolver_state({}, {});
  auto udp_taken = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(udp_taken.ok());
  SocketAddress busy_udp = *udp_taken->local_address();
  auto r = start_resolver({busy_udp}, shared);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("udp " + busy_udp.to_string() + ": bind: ", 0), 0u)
      << r.error().message();

  // The UDP number of a port taken here for TCP may belong to another program of the machine (the
  // tests run side by side); the start then fails on UDP first, which says nothing of TCP, so such
  // a port is given up for another.
  for (int attempt = 1;; ++attempt) {
    auto tcp_taken = base::net::TcpListener::bind({IpAddress::v4_loopback(), 0});
    ASSERT_TRUE(tcp_taken.ok());
    SocketAddress busy_tcp = *tcp_taken->local_address();
    auto t = start_resolver({busy_tcp}, shared);
    ASSERT_FALSE(t.ok());
    if (attempt < 10 && t.error().message().rfind("udp " + busy_tcp.to_string() + ": ", 0) == 0) continue;
    EXPECT_EQ(t.error().message().rfind("tcp " + busy_tcp.to_string() + ": ", 0), 0u) << t.error().message();
    break;
  }
}

// The queue tests bound the forwards in flight to one per worker, so that a few queries fill the
// forwarder and the rest wait in the queue.
constexpr ResolverLimits kOnePerWorker{kWorkerCount};

TEST(ResolverQueueTest, QueriesThatWaitedTooLongAreDroppedUnanswered) {
  // An upstream that never answers holds each place in the forwarder for the whole UDP wait.
  auto silent = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(silent.ok());
  auto shared = new_resolver_state({}, Upstreams{{*silent->local_address()}, {}});
  auto handle = start_resolver({{IpAddress::v4_loopback(), 0}}, shared, kOnePerWorker);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  auto client = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(client.ok());
  constexpr int kSent = 5 * kWorkerCount;
  for (int i = 0; i < kSent; ++i) {
    ASSERT_TRUE(client
                    ->send_to(build_dns_query(static_cast<uint16_t>(i), "example.org", kTypeA),
                              handle->addresses()[0])
                    .ok());
  }
  // Two rounds of forwards start within the age limit; the later jobs are older than it when a
  // place is free for them and are dropped without being asked upstream (about two UDP waits from
  // now). Every datagram counts, the dropped ones as failures like those the silent upstream failed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (shared.stats->failed.load() < static_cast<uint64_t>(kSent) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(shared.stats->queries.load(), static_cast<uint64_t>(kSent));
  EXPECT_EQ(shared.stats->failed.load(), static_cast<uint64_t>(kSent));
  int answers = 0;
  ASSERT_TRUE(client->set_receive_timeout(200).ok());
  Bytes buf(4096);
  while (client->receive(buf).ok()) ++answers;
  EXPECT_LT(answers, kSent);
  EXPECT_GE(answers, kWorkerCount);
}

// The upstream of the queue test answers nothing until the test opens the gate.
std::atomic<bool> upstream_gate_open{false};

Bytes answer_after_the_gate(ByteView query) {
  while (!upstream_gate_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return testing::zone_answer(query);
}

// While every place in the forwarder waits on the upstream, the queue takes kQueueCapacity
// datagrams and sheds the rest: afterwards only the held and the queued queries were handled.
TEST(ResolverQueueTest, AFullQueueShedsWhatArrivesBeyondItsCapacity) {
  upstream_gate_open = false;
  testing::FakeUpstream gated(answer_after_the_gate);
  ASSERT_TRUE(gated.ok());
  auto shared = new_resolver_state({}, Upstreams{{gated.address()}, {}});
  auto handle = start_resolver({{IpAddress::v4_loopback(), 0}}, shared, kOnePerWorker);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  auto client = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(client.ok());
  const Bytes query = build_dns_query(0x5a5a, "example.org", kTypeA);
  // The forwarder takes one query per place, and they wait on the gate.
  for (int i = 0; i < kWorkerCount; ++i) ASSERT_TRUE(client->send_to(query, handle->addresses()[0]).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Half as much again as the queue holds, paced so that the system's own socket buffer seldom
  // fills (on a loaded machine it may still drop a few before the resolver reads them).
  const size_t sent = kQueueCapacity + kQueueCapacity / 2;
  for (size_t i = 0; i < sent; ++i) {
    ASSERT_TRUE(client->send_to(query, handle->addresses()[0]).ok());
    if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  upstream_gate_open = true;
  // Well within each forward's 1.5 s wait for its upstream on a quiet machine; a loaded one takes
  // longer, and the loop ends as soon as everything was handled.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint64_t handled = 0;
  for (;;) {
    handled = shared.stats->forwarded.load();
    if (handled >= kWorkerCount + kQueueCapacity || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  handled = shared.stats->forwarded.load();
  EXPECT_LE(handled, kWorkerCount + kQueueCapacity);
  // A queued query that waited past the queue's age limit is shed as well (a loaded machine's
  // workers reach the queue late), so only a share of the queue is sure to be handled.
  EXPECT_GE(handled, kWorkerCount + kQueueCapacity / 4);
  // The shed ones are in the statistics too, as failures: every query counted was handled or
  // failed, none counted twice, and most of what the queue could not hold is there (all of what
  // reached the resolver; the system's buffer may have dropped a few).
  const uint64_t queries = shared.stats->queries.load();
  const uint64_t failed = shared.stats->failed.load();
  EXPECT_EQ(queries, handled + failed);
  EXPECT_LE(queries, kWorkerCount + sent);
  EXPECT_GE(failed, (sent - kQueueCapacity) / 2);
}

// The filter's answers need no place in the forwarder: a blocked name is answered at once while
// every place waits on a silent upstream and further forwards wait in the queue.
TEST(ResolverQueueTest, ABlockedNameIsAnsweredWhileEveryForwardWaits) {
  upstream_gate_open = false;
  testing::FakeUpstream gated(answer_after_the_gate);
  ASSERT_TRUE(gated.ok());
  ResolverFilter filter;
  filter.enabled = true;
  filter.rules.block_hosts = {"blocked.example"};
  auto shared = new_resolver_state(filter, Upstreams{{gated.address()}, {}});
  auto handle = start_resolver({{IpAddress::v4_loopback(), 0}}, shared, kOnePerWorker);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  auto client = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(client.ok());
  for (int i = 0; i < 2 * kWorkerCount; ++i) {
    ASSERT_TRUE(client
                    ->send_to(build_dns_query(static_cast<uint16_t>(i), "example.org", kTypeA),
                              handle->addresses()[0])
                    .ok());
  }
  // From the same client, behind the forwards: the first answer it gets, well before the forwards'
  // upstream limit ends their wait.
  ASSERT_TRUE(
      client->send_to(build_dns_query(0x4242, "blocked.example", kTypeA), handle->addresses()[0]).ok());
  ASSERT_TRUE(client->set_receive_timeout(kUdpAnswerTimeoutMs * 2 / 3).ok());
  Bytes buf(4096);
  auto n = client->receive(buf);
  const uint64_t forwarded_meanwhile = shared.stats->forwarded.load();
  upstream_gate_open = true;
  ASSERT_TRUE(n.ok()) << n.error().message();
  const Bytes answer(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  EXPECT_EQ(count_at(answer, 0), 0x4242);
  EXPECT_EQ(rcode_of(answer), kRcodeNoError);
  EXPECT_EQ(count_at(answer, 6), 1);
  EXPECT_EQ(forwarded_meanwhile, 0u);
  EXPECT_EQ(shared.stats->blocked.load(), 1u);
}

// Names that never answer wait out their upstream's limit, each in its own socket: valid names
// asked after many of them are still answered at once, well before any dead name gives up.
TEST(ResolverForwardingTest, DeadNamesStarveNoValidQuery) {
  testing::FakeUpstream upstream(testing::zone_without_dead_names);
  ASSERT_TRUE(upstream.ok());
  auto shared = new_resolver_state({}, Upstreams{{upstream.address()}, {}});
  auto handle = start_resolver({{IpAddress::v4_loopback(), 0}}, shared);
  ASSERT_TRUE(handle.ok()) << handle.error().message();
  const SocketAddress resolver = handle->addresses()[0];

  // Five times as many dead names as there are workers, each from a client of its own.
  constexpr int kDead = 5 * kWorkerCount;
  std::vector<base::net::UdpSocket> dead_clients;
  const auto dead_sent = std::chrono::steady_clock::now();
  for (int i = 0; i < kDead; ++i) {
    auto c = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
    ASSERT_TRUE(c.ok());
    Bytes q = build_dns_query(static_cast<uint16_t>(i), "host" + std::to_string(i) + ".dead.example", kTypeA);
    ASSERT_TRUE(c->send_to(q, resolver).ok());
    dead_clients.push_back(std::move(*c));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  for (int i = 0; i < 2 * kWorkerCount; ++i) {
    Bytes q =
        build_dns_query(static_cast<uint16_t>(0x100 + i), "valid" + std::to_string(i) + ".example", kTypeA);
    auto a = ask_udp(resolver, q, 3000);
    ASSERT_TRUE(a.has_value()) << i;
    EXPECT_EQ(rcode_of(*a), kRcodeNoError) << i;
    EXPECT_EQ(count_at(*a, 6), 1) << i;
  }
  // Every valid answer came while the dead names still waited on their upstream.
  EXPECT_LT(std::chrono::steady_clock::now() - dead_sent, std::chrono::milliseconds(kUdpAnswerTimeoutMs));

  // The dead names keep their limit and then fail as before: SERVFAIL, counted as failed.
  Bytes buf(4096);
  for (auto& c : dead_clients) {
    ASSERT_TRUE(c.set_receive_timeout(kUdpAnswerTimeoutMs + 3000).ok());
    auto n = c.receive(buf);
    ASSERT_TRUE(n.ok()) << n.error().message();
    EXPECT_EQ(rcode_of(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n))), kRcodeServFail);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - dead_sent, std::chrono::milliseconds(kUdpAnswerTimeoutMs));
  EXPECT_EQ(shared.stats->forwarded.load(), static_cast<uint64_t>(2 * kWorkerCount));
  EXPECT_EQ(shared.stats->failed.load(), static_cast<uint64_t>(kDead));
}

TEST(ResolverFilterFromPolicyTest, ListsAndMasksAsTheDecisionNeedsThem) {
  vantle::DnsFilter policy;
  policy.enabled = true;
  policy.safe_search = true;
  policy.block_domains = {"*.Blocked.example", "https://www.site.example/page", "not a host", ""};
  policy.allow_domains = {"allowed.example.", "ex ample"};
  policy.block_categories = {"adult", "Gambling", "blocklist", "piracy"};
  using domaindb::Category;
  ResolverFilter f = resolver_filter_from_policy(policy, nullptr, "lists only");
  EXPECT_EQ(f.rules.block_hosts, (domaindb::HostSet{"blocked.example", "site.example"}));
  EXPECT_EQ(f.rules.allow_hosts, (domaindb::HostSet{"allowed.example"}));
  EXPECT_EQ(f.rules.block_mask, Category(Category::kAdult).bit() | Category(Category::kPiracy).bit());
  EXPECT_EQ(f.rules.quiet_mask, Category(Category::kPopupAds).bit());
  EXPECT_TRUE(f.enabled);
  EXPECT_TRUE(f.safe_search);
  EXPECT_FALSE(f.block_encrypted_dns);
  EXPECT_EQ(f.database, nullptr);
  EXPECT_EQ(f.source_label, "lists only");

  policy.block_encrypted_dns = true;
  policy.enabled = false;
  ResolverFilter g = resolver_filter_from_policy(policy, nullptr, "curated rules");
  EXPECT_EQ(g.rules.block_mask, f.rules.block_mask | Category(Category::kCircumvention).bit());
  EXPECT_TRUE(g.block_encrypted_dns);
  EXPECT_FALSE(g.enabled);
}

TEST(FormatDnsStatsTest, NamesEveryCounter) {
  DnsStats s;
  s.queries = 9;
  s.blocked = 4;
  s.safe_search = 1;
  s.forwarded = 3;
  s.failed = 2;
  EXPECT_EQ(format_dns_stats(s), "9 queries, 4 blocked, 1 safe-search, 3 forwarded, 2 failed");
}

}  // namespace
}  // namespace selk::guardian::dns
