#include "base/http/http.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/http/fake_transport.h"
#include "base/http/loopback_server.h"
#include "base/http/url.h"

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
      {"http://127.1/", kRefused},            // a shortened IPv4 form
      {"http://2130706433/", kRefused},       // 127.0.0.1 as one number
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
    auto s =
        LoopbackHttpServer::start([this](const LoopbackHttpServer::Seen& seen) { return reply_for(seen); });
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

}  // namespace
}  // namespace selk::base::http
