// The http and https URLs the HTTP client accepts, split into parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selk::base::http {

struct Url {
  std::string scheme;  // "http" or "https"
  // Lower case; an IPv6 literal without its brackets.
  std::string host;
  uint16_t port = 0;  // the scheme's default when the URL names none
  // The path and query, beginning with "/"; a fragment is dropped.
  std::string target = "/";

  // "scheme://host:port", with an IPv6 host in brackets: what redirects are compared by.
  std::string origin() const;
  // The host as it goes into a URL or a Host header (an IPv6 literal in brackets).
  std::string host_for_url() const;
  // 127.0.0.0/8, ::1 or "localhost".
  bool host_is_loopback() const;
};

// Splits an absolute http or https URL. Refused (none): another scheme, user information, an empty
// or malformed host, a port outside 1..65535, spaces or control characters anywhere.
std::optional<Url> parse_url(std::string_view text);

// Resolves a redirect's Location value against the URL it came from (an absolute URL, "//host/...",
// "/path" or a relative path); none when the result is no acceptable URL.
std::optional<Url> resolve_location(const Url& base, std::string_view location);

}  // namespace selk::base::http
