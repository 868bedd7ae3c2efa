// The http and https URLs the HTTP client accepts, split into parts, and the one meaning of "this
// PC" that every plain-http allowance uses (the client's, the settings', the key rules').
//
// Pure functions of their arguments; any thread.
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
  // This PC: an IPv4 literal in 127.0.0.0/8, the IPv6 address ::1 in any spelling, or the name
  // "localhost" with or without its final dot. Nothing else ("ollama.localhost", an IPv4-mapped
  // ::ffff:127.0.0.1) counts.
  bool host_is_loopback() const;
};

// Splits an absolute http or https URL. Refused (none): another scheme, user information, an empty
// or malformed host, a port outside 1..65535, spaces or control characters anywhere, and a host
// whose last label is a number ("127.000.000.001", "127.1", "0x7f.1", "1.2.3.4.") unless it is a
// plain dotted-decimal IPv4 literal: resolvers read such names as addresses, each in its own way.
std::optional<Url> parse_url(std::string_view text);

// "scheme://host:port" of `text` trimmed of Unicode white space, the scheme's port filled in;
// none when it is no acceptable URL.
std::optional<std::string> url_origin(std::string_view text);

// True when `text`, trimmed of Unicode white space, would carry plain http to another machine:
// it begins with "http://" (any case) and either is no acceptable URL or names a host that is not
// this PC. An https URL, an empty text and other schemes give false.
bool is_plain_http_off_this_pc(std::string_view text);

// Resolves a redirect's Location value against the URL it came from (an absolute URL, "//host/...",
// "/path" or a relative path); none when the result is no acceptable URL.
std::optional<Url> resolve_location(const Url& base, std::string_view location);

}  // namespace selk::base::http
