// Feeds arbitrary text to the address and URL parsers (upstreams.json entries, redirect
// locations) and checks that what they accept prints back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/http/url.h"
#include "base/net/ip_address.h"

using namespace selk::base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto ip = net::IpAddress::parse(text)) {
    auto again = net::IpAddress::parse(ip->to_string());
    if (!again || *again != *ip) std::abort();
  }
  if (auto sa = net::SocketAddress::parse(text)) {
    auto again = net::SocketAddress::parse(sa->to_string());
    if (!again || *again != *sa) std::abort();
  }
  if (auto url = http::parse_url(text)) {
    if (url->port == 0 || url->target.empty() || url->target[0] != '/') std::abort();
    auto again = http::parse_url(url->origin() + url->target);
    if (!again || again->origin() != url->origin() || again->target != url->target) std::abort();
  }
  static const http::Url base = *http::parse_url("https://h.example/a/b?q");
  if (auto next = http::resolve_location(base, text)) {
    if (next->port == 0 || next->target.empty()) std::abort();
  }
  return 0;
}
