#include "guardian/common/dns/upstreams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include "base/files.h"
#include "base/mutex.h"
#include "base/net/socket.h"
#include "base/testing/fake_transport.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/dns/forwarder.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian::dns {
namespace {

using base::net::IpAddress;
using base::net::SocketAddress;
using Steady = std::chrono::steady_clock;

IpAddress ip(const char* text) { return *IpAddress::parse(text); }
SocketAddress at53(const char* text) { return SocketAddress{ip(text), 53}; }

TEST(UpstreamsTextTest, BracketedAddresses) {
  using base::net::IpAddress;
  using base::net::SocketAddress;
  EXPECT_EQ(bracketed_addresses({}), "[]");
  EXPECT_EQ(bracketed_addresses({SocketAddress{IpAddress::v4_loopback(), 5353}}), "[127.0.0.1:5353]");
  EXPECT_EQ(
      bracketed_addresses({SocketAddress{IpAddress::v4_loopback(), 1}, *SocketAddress::parse("[::1]:2")}),
      "[127.0.0.1:1, [::1]:2]");
}

TEST(BuildUpstreamsTest, OriginalsFirstThenMissingFallbacks) {
  auto fallbacks = fallback_resolvers();
  ASSERT_EQ(fallbacks.size(), 3u);
  EXPECT_TRUE(fallbacks[0].ip.is_v4());
  EXPECT_TRUE(fallbacks[1].ip.is_v4());
  EXPECT_TRUE(fallbacks[2].ip.is_v6());
  EXPECT_EQ(fallbacks[2].to_string().front(), '[');

  // The guardian's own and "no address" entries are dropped.
  Upstreams own = build_upstreams({ip("127.0.0.1"), ip("0.0.0.0"), ip("::1"), ip("::"), ip("127.0.0.53")});
  EXPECT_EQ(own.plain, fallbacks);
  EXPECT_EQ(own.doh, doh_endpoints());

  // A fallback among the originals keeps the originals' position; a repeated original stays twice.
  Upstreams mixed =
      build_upstreams({ip("192.168.1.1"), fallbacks[1].ip, ip("192.168.1.1"), ip("2001:db8::53")});
  std::vector<SocketAddress> expected = {at53("192.168.1.1"),  fallbacks[1], at53("192.168.1.1"),
                                         at53("2001:db8::53"), fallbacks[0], fallbacks[2]};
  EXPECT_EQ(mixed.plain, expected);

  ASSERT_EQ(doh_endpoints().size(), 2u);
  for (const auto& url : doh_endpoints()) {
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - 10), "/dns-query");
    EXPECT_TRUE(IpAddress::parse(url.substr(8, url.size() - 18)).has_value()) << url;
  }
}

// A resolver on 127.0.0.1 for the tests: a UDP socket and a TCP listener on one port, each answering
// with what the test's functions give for the query received.
class FakeUpstream {
 public:
  using UdpScript = std::function<std::vector<Bytes>(const Bytes& query)>;
  using TcpScript = std::function<Bytes(const Bytes& query)>;

  FakeUpstream(UdpScript udp, TcpScript tcp = nullptr)
      : udp_script_(std::move(udp)), tcp_script_(std::move(tcp)) {
    // The TCP listener must get the same port number as the UDP socket; retry on a clash.
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto u = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
      if (!u.ok()) continue;
      address_ = *u->local_address();
      if (tcp_script_) {
        auto t = base::net::TcpListener::bind(address_);
        if (!t.ok()) continue;
        tcp_.emplace(std::move(*t));
      }
      udp_.emplace(std::move(*u));
      break;
    }
    if (!udp_) return;
    (void)udp_->set_receive_timeout(50);
    udp_thread_ = std::thread([this] { run_udp(); });
    if (tcp_) tcp_thread_ = std::thread([this] { run_tcp(); });
  }
  ~FakeUpstream() {
    stop_ = true;
    if (udp_thread_.joinable()) udp_thread_.join();
    if (tcp_thread_.joinable()) tcp_thread_.join();
  }

  bool ok() const { return udp_.has_value(); }
  const SocketAddress& address() const { return address_; }
  std::vector<Bytes> udp_queries() const {
    base::MutexLock lock(mu_);
    return udp_queries_;
  }
  std::vector<Bytes> tcp_queries() const {
    base::MutexLock lock(mu_);
    return tcp_queries_;
  }

 private:
  void run_udp() {
    Bytes buf(4096);
    while (!stop_) {
      SocketAddress from;
      auto n = udp_->receive_from(buf, from);
      if (!n.ok()) continue;
      Bytes query(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
      {
        base::MutexLock lock(mu_);
        udp_queries_.push_back(query);
      }
      for (const auto& d : udp_script_(query)) (void)udp_->send_to(d, from);
    }
  }
  void run_tcp() {
    while (!stop_) {
      auto conn = tcp_->accept(50);
      if (!conn.ok()) continue;
      (void)conn->set_read_timeout(2000);
      auto query = read_tcp_dns_message(*conn);
      if (!query.ok()) continue;
      {
        base::MutexLock lock(mu_);
        tcp_queries_.push_back(*query);
      }
      (void)write_tcp_dns_message(*conn, tcp_script_(*query));
    }
  }

  UdpScript udp_script_;
  TcpScript tcp_script_;
  SocketAddress address_;
  std::optional<base::net::UdpSocket> udp_;
  std::optional<base::net::TcpListener> tcp_;
  std::atomic<bool> stop_{false};
  mutable base::Mutex mu_;
  std::vector<Bytes> udp_queries_ GUARDED_BY(mu_);
  std::vector<Bytes> tcp_queries_ GUARDED_BY(mu_);
  std::thread udp_thread_;
  std::thread tcp_thread_;
};

// An answer to the tests' query (example.org, A, IN) with the given id and flags: the header, the
// question, then `rest`.
Bytes answer(uint16_t id, uint16_t flags, std::initializer_list<uint8_t> rest = {},
             std::string_view name = "example.org") {
  Bytes a = build_dns_query(id, name, kTypeA);
  a[2] = static_cast<uint8_t>(flags >> 8);
  a[3] = static_cast<uint8_t>(flags);
  a[7] = 1;  // one answer record follows (its bytes are the test's)
  for (uint8_t b : rest) a.push_back(b);
  return a;
}
uint16_t id_of(const Bytes& m) { return static_cast<uint16_t>((m[0] << 8) | m[1]); }

// Every forwarding case holds for both ways of forwarding: `forward_query`, one query on the
// calling thread, and the `Forwarder`, many at once on its own threads.
enum class Way { kOneAtATime, kManyAtOnce };
void PrintTo(Way way, std::ostream* os) {
  *os << (way == Way::kOneAtATime ? "one at a time" : "many at once");
}

class ForwardQueryTest : public ::testing::TestWithParam<Way> {
 protected:
  Bytes query = build_dns_query(0x4242, "example.org", kTypeA);
  std::shared_ptr<base::http::FakeTransport> http = std::make_shared<base::http::FakeTransport>();
  ForwardEnv env{http, nullptr};
  static Upstreams plain_only(std::vector<SocketAddress> plain) { return Upstreams{std::move(plain), {}}; }

  static base::Result<Bytes> forward(const Upstreams& upstreams, ByteView query, const ForwardEnv& env) {
    if (GetParam() == Way::kOneAtATime) return forward_query(upstreams, query, env);
    auto forwarder = Forwarder::start(env);
    if (!forwarder.ok()) return forwarder.error();
    std::atomic<bool> never{false};
    if (!(*forwarder)->reserve(never)) return base::Error("no place");
    std::mutex mu;
    std::condition_variable cv;
    std::optional<base::Result<Bytes>> result;
    (*forwarder)->forward(upstreams, Bytes(query.begin(), query.end()), [&](base::Result<Bytes> r) {
      std::lock_guard lock(mu);
      result.emplace(std::move(r));
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return result.has_value(); }))
      return base::Error("the forwarder never finished");
    return std::move(*result);
  }
};

INSTANTIATE_TEST_SUITE_P(BothWays, ForwardQueryTest, ::testing::Values(Way::kOneAtATime, Way::kManyAtOnce),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return info.param == Way::kOneAtATime ? "OneAtATime" : "ManyAtOnce";
                         });

TEST_P(ForwardQueryTest, ShortQueryFailsWithoutTraffic) {
  FakeUpstream up([](const Bytes& q) { return std::vector<Bytes>{answer(id_of(q), 0x8180)}; });
  ASSERT_TRUE(up.ok());
  Upstreams all{{up.address()}, doh_endpoints()};
  for (size_t size : {0, 1}) {
    auto r = forward(all, ByteView(query.data(), size), env);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "short query");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(up.udp_queries().empty());
  EXPECT_TRUE(http->requests().empty());
  auto none = forward(Upstreams{}, query, env);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no upstream");
}

TEST_P(ForwardQueryTest, WrongIdIsSkippedAndTheRightOneAnswered) {
  FakeUpstream up([](const Bytes& q) {
    uint16_t id = id_of(q);
    return std::vector<Bytes>{answer(static_cast<uint16_t>(id ^ 0x5555), 0x8180, {9}), Bytes{1},
                              answer(id, 0x8180, {7})};
  });
  ASSERT_TRUE(up.ok());
  env.fresh_id = [] { return uint16_t{0x1111}; };
  auto r = forward(plain_only({up.address()}), query, env);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, answer(0x4242, 0x8180, {7}));
  auto seen = up.udp_queries();
  ASSERT_EQ(seen.size(), 1u);
  // The upstream saw the fresh id, not the client's, and otherwise the query as it was.
  EXPECT_EQ(id_of(seen[0]), 0x1111);
  EXPECT_EQ(Bytes(seen[0].begin() + 2, seen[0].end()), Bytes(query.begin() + 2, query.end()));
}

TEST_P(ForwardQueryTest, OnlyWrongIdsFailAfterTheUdpLimit) {
  FakeUpstream up(
      [](const Bytes& q) { return std::vector<Bytes>{answer(static_cast<uint16_t>(id_of(q) + 1), 0x8180)}; });
  ASSERT_TRUE(up.ok());
  auto start = Steady::now();
  auto r = forward(plain_only({up.address()}), query, env);
  auto took = Steady::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), up.address().to_string() + ": receive: timed out");
  EXPECT_GE(took, std::chrono::milliseconds(1450));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST_P(ForwardQueryTest, TruncatedAnswerIsAskedAgainOverTcp) {
  FakeUpstream up([](const Bytes& q) { return std::vector<Bytes>{answer(id_of(q), 0x8380)}; },
                  [](const Bytes& q) {
                    return answer(static_cast<uint16_t>(id_of(q) + 7), 0x8180, {1, 2, 3});
                  });
  ASSERT_TRUE(up.ok());
  env.fresh_id = [] { return uint16_t{0x0A0B}; };
  auto r = forward(plain_only({up.address()}), query, env);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The TCP answer's id is not checked; it leaves with the client's id.
  EXPECT_EQ(*r, answer(0x4242, 0x8180, {1, 2, 3}));
  ASSERT_EQ(up.tcp_queries().size(), 1u);
  EXPECT_EQ(id_of(up.tcp_queries()[0]), 0x0A0B);
}

TEST_P(ForwardQueryTest, DatagramsThatAreNoAnswerToTheQuestionAreIgnored) {
  FakeUpstream up([](const Bytes& q) {
    const uint16_t id = id_of(q);
    Bytes short_one = {q[0], q[1], 0x81};
    Bytes not_a_response = answer(id, 0x0100, {1});
    Bytes other_name = answer(id, 0x8180, {2}, "example.com");
    Bytes other_type = answer(id, 0x8180, {3});
    other_type[other_type.size() - 4] = kTypeAaaa;  // the question type's low byte, before class and `rest`
    return std::vector<Bytes>{short_one, not_a_response, other_name, other_type, answer(id, 0x8180, {4})};
  });
  ASSERT_TRUE(up.ok());
  auto r = forward(plain_only({up.address()}), query, env);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, answer(0x4242, 0x8180, {4}));
}

TEST_P(ForwardQueryTest, TheQuestionIsComparedWithoutCase) {
  FakeUpstream up(
      [](const Bytes& q) { return std::vector<Bytes>{answer(id_of(q), 0x8180, {6}, "ExAmple.ORG")}; });
  ASSERT_TRUE(up.ok());
  auto r = forward(plain_only({up.address()}), query, env);
  ASSERT_TRUE(r.ok()) << r.error().message();
}

TEST_P(ForwardQueryTest, AnAnswerLongerThanTheBufferIsAskedAgainOverTcp) {
  FakeUpstream up(
      [](const Bytes& q) {
        Bytes big = answer(id_of(q), 0x8180);
        big.resize(kUdpAnswerBuffer + 100, 0);
        return std::vector<Bytes>{big};
      },
      [](const Bytes& q) { return answer(id_of(q), 0x8180, {8}); });
  ASSERT_TRUE(up.ok());
  auto r = forward(plain_only({up.address()}), query, env);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, answer(0x4242, 0x8180, {8}));
  EXPECT_EQ(up.tcp_queries().size(), 1u);
}

TEST_P(ForwardQueryTest, ATcpAnswerToAnotherQuestionFailsTheUpstream) {
  FakeUpstream up([](const Bytes& q) { return std::vector<Bytes>{answer(id_of(q), 0x8380)}; },
                  [](const Bytes& q) { return answer(id_of(q), 0x8180, {}, "example.net"); });
  ASSERT_TRUE(up.ok());
  auto r = forward(plain_only({up.address()}), query, env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), up.address().to_string() + ": not an answer to the query");
}

TEST_P(ForwardQueryTest, FailedTcpRetryFailsTheUpstreamAndTheNextIsAsked) {
  // No TCP listener behind the truncating upstream.
  FakeUpstream truncating([](const Bytes& q) { return std::vector<Bytes>{answer(id_of(q), 0x8380)}; });
  FakeUpstream good([](const Bytes& q) { return std::vector<Bytes>{answer(id_of(q), 0x8180, {5})}; });
  ASSERT_TRUE(truncating.ok() && good.ok());
  auto r = forward(plain_only({truncating.address(), good.address()}), query, env);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, answer(0x4242, 0x8180, {5}));
  EXPECT_EQ(good.udp_queries().size(), 1u);
}

TEST_P(ForwardQueryTest, DnsOverHttpsAfterEveryPlainUpstreamFailed) {
  FakeUpstream silent([](const Bytes&) { return std::vector<Bytes>{}; });
  ASSERT_TRUE(silent.ok());
  http->push(503, "busy");
  const Bytes doh_answer = answer(0, 0x8180, {'r', 'e', 's', 't'});
  http->push(200, std::string(doh_answer.begin(), doh_answer.end()));
  Upstreams all{{silent.address()}, doh_endpoints()};
  auto r = forward(all, query, env);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, answer(0x4242, 0x8180, {'r', 'e', 's', 't'}));

  auto sent = http->requests();
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sent[i].method, "POST");
    EXPECT_EQ(sent[i].url, doh_endpoints()[i]);
    EXPECT_EQ(sent[i].headers, (std::vector<base::http::Header>{{"Content-Type", "application/dns-message"},
                                                                {"Accept", "application/dns-message"}}));
    Bytes body(sent[i].body.begin(), sent[i].body.end());
    Bytes expected = query;
    expected[0] = expected[1] = 0;
    EXPECT_EQ(body, expected);
  }
  // Each endpoint gets its own four seconds (less what the client spent before handing over).
  auto limits = http->limits();
  ASSERT_EQ(limits.size(), 2u);
  for (const auto& limit : limits) {
    EXPECT_GT(limit.timeout_ms, kDohTimeoutMs - 500);
    EXPECT_LE(limit.timeout_ms, kDohTimeoutMs);
    EXPECT_EQ(limit.max_body_bytes, 65535u);
    EXPECT_TRUE(limit.cut_long_body);
  }
  EXPECT_EQ(kDohTimeoutMs, 4'000);
}

TEST_P(ForwardQueryTest, BothEndpointsFailingNameTheSecond) {
  http->push(base::Error("connection refused"));
  http->push(base::Error("tls handshake failed"));
  auto r = forward(Upstreams{{}, doh_endpoints()}, query, env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), doh_endpoints()[1] + ": tls handshake failed");

  http->push(400, "");
  http->push(500, "");
  r = forward(Upstreams{{}, doh_endpoints()}, query, env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), doh_endpoints()[1] + ": HTTP status 500");

  // A portal's page, an empty body or an answer to another question is no answer.
  const Bytes other = answer(0, 0x8180, {}, "example.net");
  for (std::string body : {std::string("<html>sign in to the hotel wifi</html>"), std::string(),
                           std::string(other.begin(), other.end())}) {
    http->push(200, body);
    http->push(200, body);
    r = forward(Upstreams{{}, doh_endpoints()}, query, env);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), doh_endpoints()[1] + ": not a DNS answer");
  }
}

class UpstreamsFileTest : public ::testing::Test {
 protected:
  void write(const std::string& content) { ASSERT_TRUE(base::write_file_atomically(file(), content).ok()); }
  std::string file() const { return upstreams_file(dir.path()); }
  std::string corrupt() const { return file().substr(0, file().size() - 4) + "corrupt"; }
  base::testing::TempDir dir;
  guardian::testing::FakePlatform platform;
};

TEST_F(UpstreamsFileTest, WrittenAsAPrettyArrayWithoutALineFeedAtTheEnd) {
  ASSERT_TRUE(save_json_string_list(file(), address_texts({ip("192.168.1.1"), ip("2001:DB8:0::1")})).ok());
  auto content = base::read_file(file());
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, "[\n  \"192.168.1.1\",\n  \"2001:db8::1\"\n]");
}

TEST_F(UpstreamsFileTest, PlatformOriginalsComeFirstAndTheFileIsNotRead) {
  write("[\"10.9.9.9\"]");
  platform.originals = {ip("192.168.1.1")};
  Upstreams u = load_upstreams(platform, dir.path());
  EXPECT_EQ(u.plain.front(), at53("192.168.1.1"));
  EXPECT_EQ(u.plain.size(), 4u);
}

TEST_F(UpstreamsFileTest, FileServesWhenThePlatformReportsNothing) {
  struct Case {
    const char* what;
    const char* content;  // null: no file
    std::vector<SocketAddress> first;
    bool set_aside;
  } cases[] = {
      {"no file", nullptr, {}, false},
      {"texts, one no address", "[\n  \"not an address\",\n  \"10.1.1.1\"\n]", {at53("10.1.1.1")}, false},
      {"numbers", "[1, 2]", {}, true},
      {"trailing text", "[\"10.1.1.1\"] x", {}, true},
      {"an object", "{\"a\": 1}", {}, true},
      {"white space after", "[\"10.1.1.1\"]  \n", {at53("10.1.1.1")}, false},
  };
  for (const auto& c : cases) {
    (void)base::remove_file(file());
    (void)base::remove_file(corrupt());
    if (c.content) write(c.content);
    Upstreams u = load_upstreams(platform, dir.path());
    std::vector<SocketAddress> expected = c.first;
    expected.insert(expected.end(), fallback_resolvers().begin(), fallback_resolvers().end());
    EXPECT_EQ(u.plain, expected) << c.what;
    EXPECT_EQ(base::path_exists(corrupt()), c.set_aside) << c.what;
    EXPECT_EQ(base::path_exists(file()), c.content != nullptr && !c.set_aside) << c.what;
  }
}

}  // namespace
}  // namespace selk::guardian::dns
