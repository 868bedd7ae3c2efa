#include "domaindb/host.h"

#include <gtest/gtest.h>

#include <string>

namespace selk::domaindb {
namespace {

struct HostCase {
  std::string text;
  std::optional<std::string> want;
};

std::string label(size_t n) { return std::string(n, 'a'); }

// A host of exactly n bytes: labels of 63 bytes and a last shorter one.
std::string host_of(size_t n) {
  std::string h;
  while (h.size() + 64 < n) h += label(63) + ".";
  h += label(n - h.size());
  return h;
}

TEST(NormalizeHost, FormAndChecks) {
  const HostCase cases[] = {
      {"  WWW.Example.COM.  ", "example.com"},
      {"Example.COM...", "example.com"},
      {"\t\xE3\x80\x80"
       "example.com\xC2\xA0",
       "example.com"},  // ideographic and no-break spaces
      {"www.example.com", "example.com"},
      {"www.example", "www.example"},
      {"www", "www"},
      {"www.www.example.com", "www.example.com"},
      {"wwwexample.com", "wwwexample.com"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"...", std::nullopt},
      {label(63) + ".com", label(63) + ".com"},
      {label(64) + ".com", std::nullopt},
      {host_of(253), host_of(253)},
      {host_of(254), std::nullopt},
      {"a..b", std::nullopt},
      {".example.com", std::nullopt},
      {"-.com", std::nullopt},
      {"---.com", std::nullopt},
      {"-a-.com", "-a-.com"},
      {"_dmarc.example.com", "_dmarc.example.com"},
      {"a--b.com", "a--b.com"},
      {"exa mple.com", std::nullopt},
      {"example.com?x", std::nullopt},
      {"example.com:80", std::nullopt},
      {"1.2.3.4", "1.2.3.4"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_host(c.text), c.want) << c.text;
}

TEST(NormalizeHost, NonAsciiLabelsTakeTheirIdnaForm) {
  const HostCase cases[] = {
      {"B\xC3\xBC"
       "cher.Example",
       "xn--bcher-kva.example"},
      {"M\xC3\x9C"
       "NCHEN.de",
       "xn--mnchen-3ya.de"},
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},  // non-transitional: sharp s is kept
      {"\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "xn--r8jz45g.xn--zckzah"},
      {"\xE4\xBE\x8B\xE3\x81\x88\xE3\x80\x82\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "xn--r8jz45g.xn--zckzah"},
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x9C\xD0\x95\xD0\xA0.\xD1\x80\xD1\x84", "xn--e1afmkfd.xn--p1ai"},
      {"www.b\xC3\xBC"
       "cher.de",
       "xn--bcher-kva.de"},
      {"\xEF\xBC\xA5xample\xEF\xBC\x8E\xEF\xBD\x83om", "example.com"},  // full-width "E", "." and "c"
      // Composed and decomposed spellings of one name, marks in either order, canonical singletons
      // and invisible characters: one ASCII form each.
      {"bu\xCC\x88"
       "cher.example",
       "xn--bcher-kva.example"},
      {"BU\xCC\x88"
       "CHER.example",
       "xn--bcher-kva.example"},
      {"cafe\xCC\x81.fr", "xn--caf-dma.fr"},
      {"caf\xC3\xA9.fr", "xn--caf-dma.fr"},
      {"n\xCC\x83"
       "andu\xCC\x81.ar",
       "xn--and-6ma2c.ar"},
      {"\xC3\xB1"
       "and\xC3\xBA.ar",
       "xn--and-6ma2c.ar"},
      {"vie\xCC\x82\xCC\xA3t.vn", "xn--vit-5kz.vn"},  // circumflex before dot below
      {"vie\xCC\xA3\xCC\x82t.vn", "xn--vit-5kz.vn"},
      {"vi\xE1\xBB\x87t.vn", "xn--vit-5kz.vn"},
      {"\xE2\x84\xA6.gr", "xn--bya.gr"},  // the ohm sign is omega
      {"\xE2\x84\xAB.se", "xn--5ca.se"},  // the angstrom sign is a-ring
      {"b\xC2\xAD\xC3\xBC"
       "cher.de",
       "xn--bcher-kva.de"},  // soft hyphen
      {"b\xC3\xBC\xE2\x80\x8B"
       "cher.de",
       "xn--bcher-kva.de"},                // zero-width space
      {"\xE2\x98\x83.com", std::nullopt},  // a symbol, not a letter
      {"\xFF.com", std::nullopt},          // not UTF-8
      {"b\xC3\xBC"
       "cher" +
           label(60) + ".de",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_host(c.text), c.want) << c.text;
}

TEST(NormalizeHost, BlogServiceCountryDomainsFold) {
  const HostCase cases[] = {
      {"me.blogspot.de", "me.blogspot.com"},
      {"me.blogspot.co.uk", "me.blogspot.com"},
      {"a.b.blogspot.fr", "a.b.blogspot.com"},
      {"www.me.blogspot.de", "me.blogspot.com"},
      {"me.blogspot.com.br", "me.blogspot.com"},
      {"me.blogspot.com", "me.blogspot.com"},
      {"blogspot.de", "blogspot.de"},
      {"blogspot.me.blogspot.de", "blogspot.me.blogspot.de"},
      {"me.blogspot.a.b.c", "me.blogspot.a.b.c"},
      {"me.blogspot.info", "me.blogspot.info"},
      {"me.blogspot", "me.blogspot"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_host(c.text), c.want) << c.text;
}

struct UrlCase {
  std::string text;
  std::optional<UrlParts> want;
};

TEST(NormalizeUrl, HostAndPath) {
  const UrlCase cases[] = {
      {"https://user:pass@WWW.Example.COM:8080/Some/Path/?q=1#frag", UrlParts{"example.com", "some/path"}},
      {"https://user:pass@WWW.Example.COM:8080", UrlParts{"example.com", ""}},
      {"https://example.com/", UrlParts{"example.com", ""}},
      {"example.com//double", UrlParts{"example.com", "/double"}},
      {"example.com?x=1", std::nullopt},
      {"example.com#top", std::nullopt},
      {"http://[::1]:80/", std::nullopt},
      {"1.2.3.4:8080/x", UrlParts{"1.2.3.4", "x"}},
      {"  HTTP://Example.com/\xC3\x84"
       "BC  ",
       UrlParts{"example.com",
                "\xC3\xA4"
                "bc"}},
      {"://example.com/x", UrlParts{"example.com", "x"}},
      {"svn+ssh://host.org/repo", UrlParts{"host.org", "repo"}},
      {"example.com", UrlParts{"example.com", ""}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_url(c.text), c.want) << c.text;
}

// Only a scheme at the start is dropped: a "://" inside a path or query belongs to them, so such
// an address is still judged by its own host.
TEST(NormalizeUrl, LaterSchemeSeparatorStaysInPathOrQuery) {
  const UrlCase cases[] = {
      {"blocked.example/go?to=http://allowed.org", UrlParts{"blocked.example", "go"}},
      {"blocked.example?u=https://allowed.org/", std::nullopt},
      {"blocked.example/a://b", UrlParts{"blocked.example", "a://b"}},
      {"https://blocked.example/r?u=https://allowed.org", UrlParts{"blocked.example", "r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_url(c.text), c.want) << c.text;
}

TEST(NormalizeHostPattern, ListEntries) {
  const HostCase cases[] = {
      {"*.example.com", "example.com"},
      {"*.*.example.com", "example.com"},
      {"  *.WWW.Example.com  ", "example.com"},
      {"https://www.example.com/some/path", "example.com"},
      {"example.com", "example.com"},
      {"*", std::nullopt},
      {"*.", std::nullopt},
      {"*example.com", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_host_pattern(c.text), c.want) << c.text;
}

TEST(ReverseLabels, KeyForm) {
  EXPECT_EQ(reverse_labels("www.example.com"), "com.example.www");
  EXPECT_EQ(reverse_labels("com"), "com");
  EXPECT_EQ(reverse_labels(""), "");
  EXPECT_EQ(reverse_labels(reverse_labels("a.bb.ccc")), "a.bb.ccc");
}

}  // namespace
}  // namespace selk::domaindb
