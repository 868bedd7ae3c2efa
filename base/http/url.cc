#include "base/http/url.h"

#include <algorithm>
#include <cctype>

#include "base/net/ip_address.h"
#include "base/unicode.h"

namespace selk::base::http {
namespace {

bool clean(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// The last label (a final dot aside) is all digits, or "0x" and hex digits: the host would be read
// as a number by some resolver.
bool ends_in_number(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string_view last = host.substr(host.rfind('.') + 1);
  if (last.empty()) return false;
  if (last.starts_with("0x")) {
    last.remove_prefix(2);
    return std::all_of(last.begin(), last.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  }
  return std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string Url::host_for_url() const {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string Url::origin() const { return scheme + "://" + host_for_url() + ":" + std::to_string(port); }

bool Url::host_is_loopback() const {
  if (host == "localhost" || host == "localhost.") return true;
  auto ip = net::IpAddress::parse(host);
  return ip && ip->is_loopback();
}

std::optional<Url> parse_url(std::string_view text) {
  if (!clean(text)) return std::nullopt;
  size_t colon = text.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Url url;
  for (char c : text.substr(0, colon)) url.scheme.push_back(ascii_lower(c));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    url.target = std::string(rest.substr(slash));
    if (url.target[0] == '?') url.target = "/" + url.target;
  }
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
    auto ip = net::IpAddress::parse(host);
    if (!ip || !ip->is_v6()) return std::nullopt;
    url.host = ip->to_string();
  } else {
    size_t pc = authority.find(':');
    host = authority.substr(0, pc);
    if (pc != std::string_view::npos) {
      port = authority.substr(pc + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    for (char c : host) {
      char l = ascii_lower(c);
      if (!host_char(l)) return std::nullopt;
      url.host.push_back(l);
    }
    if (ends_in_number(url.host) && !net::IpAddress::parse(url.host)) return std::nullopt;
  }
  if (port.empty()) {
    url.port = url.scheme == "https" ? 443 : 80;
  } else {
    if (port.size() > 5) return std::nullopt;
    unsigned p = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + static_cast<unsigned>(c - '0');
    }
    if (p == 0 || p > 65535) return std::nullopt;
    url.port = static_cast<uint16_t>(p);
  }
  return url;
}

std::optional<std::string> url_origin(std::string_view text) {
  std::optional<Url> url = parse_url(trim_white_space(text));
  if (!url) return std::nullopt;
  return url->origin();
}

bool is_plain_http_off_this_pc(std::string_view text) {
  text = trim_white_space(text);
  if (text.size() < 7 || to_ascii_lower(text.substr(0, 7)) != "http://") return false;
  std::optional<Url> url = parse_url(text);
  return !url || !url->host_is_loopback();
}

std::optional<Url> resolve_location(const Url& base, std::string_view location) {
  if (location.find("://") != std::string_view::npos) return parse_url(location);
  if (!clean(location)) return std::nullopt;
  if (location.substr(0, 2) == "//") return parse_url(base.scheme + ":" + std::string(location));
  std::string prefix = base.scheme + "://" + base.host_for_url() + ":" + std::to_string(base.port);
  if (!location.empty() && location[0] == '/') return parse_url(prefix + std::string(location));
  // A relative path replaces the last segment of the base's path.
  std::string path = base.target.substr(0, base.target.find('?'));
  path = path.substr(0, path.rfind('/') + 1);
  if (location.empty()) return base;
  if (location[0] == '?')
    return parse_url(prefix + base.target.substr(0, base.target.find('?')) + std::string(location));
  return parse_url(prefix + path + std::string(location));
}

}  // namespace selk::base::http
