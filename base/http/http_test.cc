#include "base/http/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/http/proxy_access.h"
#include "base/http/url.h"
#include "base/testing/fake_transport.h"
#include "base/testing/loopback_server.h"

namespace selk::base::http {
namespace {

TEST(UrlTest, SplitsAcceptableUrls) {
  struct Case {
    const char* text;
    const char* origin;  // null: refused
    const char* target;
  } cases[] = {
      {"https://1.1.1.1/dns-query", "https://1.1.1.1:443", "/dns-query"},
      {"HTTP://LocalHost:8080?x=1#frag", "http://localhost:8080", "/?x=1"},
      {"https://[2606:4700:0::1111]:8443/a/b?c", "https://[2606:4700::1111]:8443", "/a/b?c"},
      {"https://example.com", "https://example.com:443", "/"},
      {"ftp://example.com/", nullptr, nullptr},
      {"https://user@example.com/", nullptr, nullptr},
      {"https://exa mple.com/", nullptr, nullptr},
      {"https://:443/", nullptr, nullptr},
      {"https://example.com:0/", nullptr, nullptr},
      {"https://example.com:65536/", nullptr, nullptr},
      {"https://example.com:/", nullptr, nullptr},
      {"https://[1.2.3.4]/", nullptr, nullptr},
      {"example.com/path", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.origin != nullptr) << c.text;
    if (url) {
      EXPECT_EQ(url->origin(), c.origin) << c.text;
      EXPECT_EQ(url->target, c.target) << c.text;
    }
  }
}

// Every allowance of plain http asks this one rule; the neighbours of each address are the
// spellings another parser might read as this PC, or as another machine.
TEST(UrlTest, ThisPcIsOneRule) {
  enum Reading { kRefused, kThisPc, kElsewhere };
  struct Case {
    const char* url;
    Reading reading;
  } cases[] = {
      {"http://127.0.0.1/", kThisPc},
      {"http://127.255.255.254:8080/", kThisPc},
      {"http://128.0.0.1/", kElsewhere},
      {"http://126.255.255.255/", kElsewhere},
      {"http://127.000.000.001/", kRefused},  // leading zeros: octal to some resolvers
      {"http://127.0.0.01/", kRefused},
      {"http://127.1/", kRefused},       // a shortened IPv4 form
      {"http://2130706433/", kRefused},  // 127.0.0.1 as one number
      {"http://0x7f.0.0.1/", kRefused},
      {"http://0x7f000001/", kRefused},
      {"http://127.0.0.1./", kRefused},
      {"http://localhost/", kThisPc},
      {"http://LOCALHOST:11434/", kThisPc},
      {"http://localhost./", kThisPc},
      {"http://localhost../", kElsewhere},
      {"http://ollama.localhost/", kElsewhere},
      {"http://localhost.example/", kElsewhere},
      {"http://localhost1/", kElsewhere},
      {"http://user@localhost/", kRefused},
      {"http://localhost@evil.example/", kRefused},
      {"http://[::1]/", kThisPc},
      {"http://[0:0:0:0:0:0:0:1]:8080/", kThisPc},
      {"http://[0000::0001]/", kThisPc},
      {"http://[::2]/", kElsewhere},
      {"http://[::ffff:127.0.0.1]/", kElsewhere},
      {"http://[::1%25lo]/", kRefused},
      {"http://::1/", kRefused},
      {"http://1.0.0.127.example/", kElsewhere},
      {"http://v1.example/", kElsewhere},
  };
  for (const auto& c : cases) {
    std::optional<Url> url = parse_url(c.url);
    ASSERT_EQ(url.has_value(), c.reading != kRefused) << c.url;
    if (url) {
      EXPECT_EQ(url->host_is_loopback(), c.reading == kThisPc) << c.url;
    }
    // Plain http that is no acceptable URL counts as leaving the machine.
    EXPECT_EQ(is_plain_http_off_this_pc(c.url), c.reading != kThisPc) << c.url;
    std::string https = "https" + std::string(c.url).substr(4);
    EXPECT_FALSE(is_plain_http_off_this_pc(https)) << https;
  }
}

TEST(ProxyAccessTest, ThisPcDirectElsewhereTheSystemsProxy) {
  const std::vector<ProxyAccess> direct = {ProxyAccess::kDirect};
  const std::vector<ProxyAccess> system = {ProxyAccess::kAutomatic, ProxyAccess::kDefault};
  struct Case {
    const char* url;
    std::vector<ProxyAccess> accesses;
  } cases[] = {
      {"http://127.0.0.1:11434/api/chat", direct},
      {"http://[::1]:8080/", direct},
      {"http://LOCALHOST/", direct},
      {"https://decider.selk.example/v1/judge", system},
      {"https://ollama.localhost/", system},
      {"https://10.0.0.5/", system},
  };
  for (const Case& c : cases) {
    std::optional<Url> url = parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(proxy_accesses(*url), c.accesses) << c.url;
  }
}

TEST(UrlTest, OriginsAndPlainHttpOfSettingsTexts) {
  struct Case {
    const char* text;
    const char* origin;  // null: none
    bool plain_off_this_pc;
  } cases[] = {
      {"  https://Api.Example.com/v1  ", "https://api.example.com:443", false},
      {"https://api.example.com:443/other", "https://api.example.com:443", false},
      {"HTTP://10.1.2.3:8000", "http://10.1.2.3:8000", true},
      {" http://localhost:11434/v1 ", "http://localhost:11434", false},
      {"http://", nullptr, true},
      {"http://user:pw@localhost/", nullptr, true},
      {"", nullptr, false},
      {"https://Example.COM/a", "https://example.com:443", false},
      {"http://user:pw@example.com:8080/x?y", nullptr, true},
      {"http://127.0.0.1/", "http://127.0.0.1:80", false},
      {"http://127.0.0.1.example.com/", "http://127.0.0.1.example.com:80", true},
      {"http://[::1]:8080/", "http://[::1]:8080", false},
      {"ftp://example.com/", nullptr, false},
      {"api.example.com", nullptr, false},
  };
  for (const auto& c : cases) {
    std::optional<std::string> origin = url_origin(c.text);
    EXPECT_EQ(origin.value_or("(none)"), c.origin ? c.origin : "(none)") << c.text;
    EXPECT_EQ(is_plain_http_off_this_pc(c.text), c.plain_off_this_pc) << c.text;
  }
}

TEST(UrlTest, ResolvesRedirectLocations) {
  Url base = *parse_url("https://h.example/a/b?q");
  struct Case {
    const char* location;
    const char* url;
  } cases[] = {{"/c", "https://h.example:443/c"},
               {"c?d", "https://h.example:443/a/c?d"},
               {"?z", "https://h.example:443/a/b?z"},
               {"//other.example/x", "https://other.example:443/x"},
               {"http://127.0.0.1:9/y", "http://127.0.0.1:9/y"}};
  for (const auto& c : cases) {
    auto url = resolve_location(base, c.location);
    ASSERT_TRUE(url.has_value()) << c.location;
    EXPECT_EQ(url->origin() + url->target, c.url) << c.location;
  }
}

class ClientPolicyTest : public testing::Test {
 protected:
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  Response redirect(int status, const std::string& to) {
    Response r;
    r.status = status;
    r.headers = {{"location", to}};
    return r;
  }
};

TEST_F(ClientPolicyTest, PlainHttpOnlyToLoopbackAndOnlyWhenAllowed) {
  struct Case {
    const char* url;
    bool allow;
    const char* error;  // null: sent
  } cases[] = {
      {"http://127.0.0.1:11434/api", true, nullptr},
      {"http://[::1]:8080/", true, nullptr},
      {"http://localhost/", true, nullptr},
      {"http://127.0.0.1/", false, "plain HTTP is refused: http://127.0.0.1/"},
      {"http://10.0.0.1/", true, "plain HTTP is refused: http://10.0.0.1/"},
      {"http://localhost.example/", true, "plain HTTP is refused: http://localhost.example/"},
      {"http://ollama.localhost/", true, "plain HTTP is refused: http://ollama.localhost/"},
      {"http://127.000.000.001/", true, "not a usable http or https URL: http://127.000.000.001/"},
      {"https://10.0.0.1/", false, nullptr},
      {"gopher://x/", true, "not a usable http or https URL: gopher://x/"},
  };
  for (const auto& c : cases) {
    fake->push(204, "");
    Client client({.timeout_ms = 1000, .allow_loopback_http = c.allow}, fake);
    auto r = client.get(c.url);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error().message(), c.error);
      fake = std::make_shared<FakeTransport>();
    } else {
      ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().message();
      EXPECT_EQ(r->status, 204);
    }
  }
}

TEST_F(ClientPolicyTest, HeadersThatWouldBreakTheirLineAreRefused) {
  Client client({.timeout_ms = 1000}, fake);
  struct Case {
    Header header;
    const char* error;
  } cases[] = {{{"Authorization", "Bearer k\r\nX-Evil: 1"}, "header refused: Authorization"},
               {{"X-Key", std::string("a\0b", 3)}, "header refused: X-Key"},
               {{"Bad Name", "v"}, "header refused: Bad Name"},
               {{"", "v"}, "header refused: "}};
  for (const auto& c : cases) {
    auto r = client.get("https://h.example/", {c.header});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(ClientPolicyTest, FollowsRedirectsWithinTheOriginOnly) {
  fake->push(redirect(303, "/next"));
  fake->push(200, "done");
  Client client({.timeout_ms = 1000}, fake);
  auto r = client.post("https://h.example/start", {{"Content-Type", "application/json"}}, "{}");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "done");
  auto sent = fake->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].url, "https://h.example:443/next");
  EXPECT_TRUE(sent[1].body.empty());
  EXPECT_TRUE(sent[1].headers.empty());

  // 307 keeps the method and body.
  fake = std::make_shared<FakeTransport>();
  fake->push(redirect(307, "https://h.example:443/again"));
  fake->push(200, "ok");
  Client keep({.timeout_ms = 1000}, fake);
  ASSERT_TRUE(keep.post("https://h.example/start", {}, "body").ok());
  EXPECT_EQ(fake->requests()[1].method, "POST");
  EXPECT_EQ(fake->requests()[1].body, "body");

  fake = std::make_shared<FakeTransport>();
  fake->push(redirect(302, "https://evil.example/x"));
  Client other({.timeout_ms = 1000}, fake);
  auto refused = other.get("https://h.example/start");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "redirect to another origin refused: https://evil.example/x");

  fake = std::make_shared<FakeTransport>();
  fake->set_handler(
      [&](const Request&, const ExchangeLimits&) -> Result<Response> { return redirect(301, "/loop"); });
  Client loop({.timeout_ms = 1000}, fake);
  auto looped = loop.get("https://h.example/loop");
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().message(), "too many redirects");
  EXPECT_EQ(fake->requests().size(), 6u);
}

TEST_F(ClientPolicyTest, ErrorStatusesAreAnswersAndLimitsReachTheTransport) {
  fake->push(503, "busy", {{"retry-after", "30"}});
  Client client({.timeout_ms = 4000, .max_body_bytes = 65535, .cut_long_body = true}, fake);
  auto r = client.get("https://h.example/");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->header("Retry-After"), "30");
  EXPECT_EQ(r->header("x-missing"), std::nullopt);
  ASSERT_EQ(fake->limits().size(), 1u);
  EXPECT_LE(fake->limits()[0].timeout_ms, 4000);
  EXPECT_GT(fake->limits()[0].timeout_ms, 3000);
  EXPECT_EQ(fake->limits()[0].max_body_bytes, 65535u);
  EXPECT_TRUE(fake->limits()[0].cut_long_body);

  // A transport's time-out is reported against the client's whole limit.
  fake->push(Error("timed_out", timed_out_text(3999)));
  auto late = client.get("https://h.example/");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "timed out after 4000 ms");
  EXPECT_EQ(late.error().code(), "timed_out");
}

// The system transport (libcurl, or WinHTTP under Wine) against a real server on 127.0.0.1.
class LoopbackClientTest : public testing::Test {
 protected:
  void SetUp() override {
    auto s = LoopbackHttpServer::start([](const LoopbackHttpServer::Seen& seen) { return reply_for(seen); });
    ASSERT_TRUE(s.ok()) << s.error().message();
    server = std::move(*s);
  }
  static LoopbackHttpServer::Reply reply_for(const LoopbackHttpServer::Seen& seen) {
    LoopbackHttpServer::Reply r;
    if (seen.target == "/limited") {
      r.status = 429;
      r.headers = {{"Retry-After", "3"}, {"Content-Type", "application/json"}};
      r.body = R"({"error":"slow down"})";
    } else if (seen.target == "/slow") {
      r.delay_ms = 3000;
      r.body = "late";
    } else if (seen.target == "/big") {
      r.body = std::string(100'000, 'x');
    } else if (seen.target == "/moved") {
      r.status = 302;
      r.headers = {{"Location", "/echo"}};
    } else {
      r.body = seen.method + " " + seen.target + " " + seen.body;
      for (const auto& h : seen.headers) {
        if (h.name == "x-probe") r.headers.push_back({"X-Echo", h.value});
      }
    }
    return r;
  }
  Client client(ClientOptions o = {}) {
    o.allow_loopback_http = true;
    if (o.timeout_ms == 30'000) o.timeout_ms = 5000;
    return Client(o);
  }
  std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(LoopbackClientTest, TooManyRequestsComesBackWithHeaderAndBody) {
  auto r = client().get(server->url("/limited"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->header("retry-after"), "3");
  EXPECT_EQ(r->body, R"({"error":"slow down"})");
}

TEST_F(LoopbackClientTest, PostCarriesHeadersAndBody) {
  auto r =
      client().post(server->url("/echo"), {{"Content-Type", "application/dns-message"}, {"X-Probe", "p1"}},
                    std::string("\x00\x01\x02", 3));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, std::string("POST /echo \x00\x01\x02", 14));
  EXPECT_EQ(r->header("x-echo"), "p1");
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  bool typed = false;
  for (const auto& h : seen[0].headers)
    typed |= h.name == "content-type" && h.value == "application/dns-message";
  EXPECT_TRUE(typed);
}

TEST_F(LoopbackClientTest, TheDeadlineFires) {
  auto start = std::chrono::steady_clock::now();
  auto r = client({.timeout_ms = 400}).get(server->url("/slow"));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "timed out after 400 ms");
  EXPECT_GE(took, std::chrono::milliseconds(350));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(LoopbackClientTest, AnOversizedBodyIsRefusedOrCut) {
  auto refused = client({.max_body_bytes = 65535}).get(server->url("/big"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "the answer body is larger than 65535 bytes");

  auto cut = client({.max_body_bytes = 65535, .cut_long_body = true}).get(server->url("/big"));
  ASSERT_TRUE(cut.ok()) << cut.error().message();
  EXPECT_EQ(cut->body, std::string(65535, 'x'));

  auto whole = client({.max_body_bytes = 100'000}).get(server->url("/big"));
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(whole->body.size(), 100'000u);
}

TEST_F(LoopbackClientTest, SameOriginRedirectIsFollowed) {
  auto r = client().get(server->url("/moved"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "GET /echo ");
}

TEST_F(LoopbackClientTest, NothingListeningIsATransportError) {
  uint16_t port = server->port();
  server.reset();
  auto r = client({.timeout_ms = 2000}).get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().code(), "timed_out") << r.error().message();
}

// Counts what a streamed body brings: its head, its bytes, the largest piece and a checksum.
class CountingReceiver final : public BodyReceiver {
 public:
  Result<bool> begin(const Response& head) override {
    ++heads;
    status = head.status;
    url = head.url;
    return true;
  }
  Status chunk(std::string_view bytes) override {
    ++chunks;
    total += bytes.size();
    largest = std::max(largest, bytes.size());
    for (char c : bytes) sum = sum * 31 + static_cast<unsigned char>(c);
    return ok_status();
  }
  int heads = 0, status = 0;
  std::string url;
  uint64_t total = 0, sum = 0;
  size_t chunks = 0, largest = 0;
};

// The byte at `offset` of the generated bodies.
char generated(uint64_t offset) { return static_cast<char>((offset * 7 + offset / 251) & 0xFF); }

LoopbackHttpServer::Reply generated_body(uint64_t length, std::optional<uint64_t> declared = std::nullopt,
                                         int delay_each_ms = 0) {
  LoopbackHttpServer::Reply r;
  r.stream_length = length;
  r.declared_length = declared;
  r.stream = [delay_each_ms](uint64_t offset, char* out, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = generated(offset + k);
    if (delay_each_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_each_ms));
    return true;
  };
  return r;
}

TEST(StreamedDownloadTest, ALargeBodyArrivesInPiecesNoLargerThanTheBuffer) {
  constexpr uint64_t kLength = 256ull << 20;
  auto server =
      LoopbackHttpServer::start([](const LoopbackHttpServer::Seen&) { return generated_body(kLength); });
  ASSERT_TRUE(server.ok()) << server.error().message();
  Client client({.timeout_ms = 120'000, .max_body_bytes = SIZE_MAX, .allow_loopback_http = true});
  CountingReceiver receiver;
  auto r = client.get_streamed((*server)->url("/file"), {}, receiver);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(receiver.heads, 1);
  EXPECT_EQ(receiver.total, kLength);
  EXPECT_LE(receiver.largest, kStreamChunkBytes);
  uint64_t expected = 0;
  for (uint64_t k = 0; k < kLength; ++k) expected = expected * 31 + static_cast<unsigned char>(generated(k));
  EXPECT_EQ(receiver.sum, expected);
}

TEST(StreamedDownloadTest, TheDeadlineFiresInTheMiddleOfABody) {
  auto server = LoopbackHttpServer::start(
      [](const LoopbackHttpServer::Seen&) { return generated_body(64ull << 20, std::nullopt, 50); });
  ASSERT_TRUE(server.ok()) << server.error().message();
  Client client({.timeout_ms = 600, .max_body_bytes = SIZE_MAX, .allow_loopback_http = true});
  CountingReceiver receiver;
  auto start = std::chrono::steady_clock::now();
  auto r = client.get_streamed((*server)->url("/slow"), {}, receiver);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "timed out after 600 ms");
  EXPECT_GT(receiver.total, 0u);
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(StreamedDownloadTest, ACutTransferAndAnOversizedBodyFail) {
  auto server = LoopbackHttpServer::start([](const LoopbackHttpServer::Seen& seen) {
    return seen.target == "/cut" ? generated_body(1000, 5000) : generated_body(5000);
  });
  ASSERT_TRUE(server.ok()) << server.error().message();
  Client client({.timeout_ms = 5000, .max_body_bytes = 4096, .allow_loopback_http = true});
  CountingReceiver cut;
  EXPECT_FALSE(client.get_streamed((*server)->url("/cut"), {}, cut).ok());
  CountingReceiver big;
  auto r = client.get_streamed((*server)->url("/big"), {}, big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "the answer body is larger than 4096 bytes");
  EXPECT_LE(big.total, 4096u);
}

TEST(StreamedDownloadTest, AnotherOriginIsFollowedForADownloadOnly) {
  auto target = LoopbackHttpServer::start([](const LoopbackHttpServer::Seen&) { return generated_body(10); });
  ASSERT_TRUE(target.ok()) << target.error().message();
  const std::string there = (*target)->url("/file");
  auto hub = LoopbackHttpServer::start([there](const LoopbackHttpServer::Seen&) {
    LoopbackHttpServer::Reply r;
    r.status = 302;
    r.headers = {{"Location", there}};
    return r;
  });
  ASSERT_TRUE(hub.ok()) << hub.error().message();
  Client client({.timeout_ms = 5000, .allow_loopback_http = true});
  CountingReceiver receiver;
  auto r = client.get_streamed((*hub)->url("/file"), {{"Range", "bytes=2-"}, {"Authorization", "Bearer k"}},
                               receiver, {.allow_other_origin = true});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(receiver.heads, 1);  // the redirect's own head never reaches the receiver
  EXPECT_EQ(receiver.total, 10u);
  EXPECT_EQ(r->url, there);
  EXPECT_EQ(receiver.url, there);
  auto seen = (*target)->requests();
  ASSERT_EQ(seen.size(), 1u);
  bool range = false, authorization = false;
  for (const auto& h : seen[0].headers) {
    range |= h.name == "range" && h.value == "bytes=2-";
    authorization |= h.name == "authorization";
  }
  EXPECT_TRUE(range);
  EXPECT_FALSE(authorization);

  CountingReceiver refused;
  auto same_origin_only = client.get_streamed((*hub)->url("/file"), {}, refused);
  ASSERT_FALSE(same_origin_only.ok());
  EXPECT_TRUE(is_other_origin_refused(same_origin_only.error())) << same_origin_only.error().message();
  auto keyed = client.get((*hub)->url("/file"), {{"Authorization", "Bearer k"}});
  ASSERT_FALSE(keyed.ok());
  EXPECT_TRUE(is_other_origin_refused(keyed.error())) << keyed.error().message();
  EXPECT_EQ(refused.heads, 0);
}

TEST(StreamedDownloadTest, TheFakeTransportStreamsScriptedAnswers) {
  auto fake = std::make_shared<FakeTransport>();
  fake->push(200, std::string(kStreamChunkBytes * 2 + 5, 'z'));
  Client client({}, fake);
  CountingReceiver receiver;
  auto r = client.get_streamed("https://hub.example/f", {}, receiver);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(receiver.total, kStreamChunkBytes * 2 + 5);
  EXPECT_EQ(receiver.chunks, 3u);
  EXPECT_EQ(r->url, "https://hub.example/f");

  fake->push(302, "", {{"location", "http://other.example/f"}});
  CountingReceiver plain;
  auto refused = client.get_streamed("https://hub.example/f", {}, plain, {.allow_other_origin = true});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(is_plain_http_refused(refused.error())) << refused.error().message();
}

}  // namespace
}  // namespace selk::base::http
