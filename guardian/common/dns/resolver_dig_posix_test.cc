// The resolver against a real client: dig asks, over UDP and TCP, the in-process resolver that
// forwards to a fake upstream on another loopback port.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "guardian/common/dns/resolver.h"
#include "guardian/testing/fake_upstream.h"

namespace selk::guardian::dns {
namespace {

using base::net::IpAddress;

// Runs of blanks and tabs as one blank: dig aligns its columns with either.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

bool have_dig() { return std::system("command -v dig >/dev/null 2>&1") == 0; }

class ResolverDigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_dig()) GTEST_SKIP() << "dig is not installed";
    ASSERT_TRUE(upstream.ok());
    ResolverFilter f;
    f.enabled = true;
    f.safe_search = true;
    f.block_encrypted_dns = true;
    f.rules.block_hosts = {"blocked.example"};
    shared = new_resolver_state(std::move(f), Upstreams{{upstream.address()}, {}});
    auto h = start_resolver({{IpAddress::v4_loopback(), 0}}, shared);
    ASSERT_TRUE(h.ok()) << h.error().message();
    handle.emplace(std::move(*h));
  }

  // What dig prints for `args`, asking the resolver once.
  std::string dig(const std::string& args) {
    std::string command = "dig @127.0.0.1 -p " + std::to_string(handle->addresses()[0].port) +
                          " +tries=1 +time=3 " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  }

  testing::FakeUpstream upstream;
  ResolverShared shared;
  std::optional<ResolverHandle> handle;
};

TEST_F(ResolverDigTest, AnswersByVerdict) {
  struct Case {
    std::string args;
    std::string expected;
  };
  const Case cases[] = {
      {"blocked.example A", "blocked.example. 60 IN A 0.0.0.0\n"},
      {"www.blocked.example AAAA", "www.blocked.example. 60 IN AAAA ::\n"},
      {"example.org A", "example.org. 120 IN A 192.0.2.1\n"},
      {"google.com A",
       "google.com. 300 IN CNAME forcesafesearch.google.com.\n"
       "forcesafesearch.google.com. 120 IN A 192.0.2.1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(squeezed(dig(c.args + " +noall +answer")), c.expected) << c.args;

  std::string mx = dig("blocked.example MX");
  EXPECT_NE(mx.find("status: NOERROR"), std::string::npos) << mx;
  EXPECT_NE(mx.find("ANSWER: 0,"), std::string::npos) << mx;
  std::string canary = dig("use-application-dns.net A");
  EXPECT_NE(canary.find("status: NXDOMAIN"), std::string::npos) << canary;
}

TEST_F(ResolverDigTest, LongAnswerIsTruncatedOverUdpAndWholeOverTcp) {
  std::string udp = dig("big.example A +noedns +ignore");
  EXPECT_NE(udp.find("flags: qr tc rd ra;"), std::string::npos) << udp;
  EXPECT_NE(udp.find("ANSWER: 0,"), std::string::npos) << udp;
  std::string tcp = dig("big.example A +tcp");
  EXPECT_NE(tcp.find("ANSWER: 36,"), std::string::npos) << tcp;
  // Without +ignore dig itself retries over TCP on seeing TC.
  std::string retried = dig("big.example A +noedns");
  EXPECT_NE(retried.find("Truncated, retrying in TCP mode"), std::string::npos) << retried;
  EXPECT_NE(retried.find("ANSWER: 36,"), std::string::npos) << retried;
}

}  // namespace
}  // namespace selk::guardian::dns
