#include "base/net/ip_address.h"

#include <cstdio>
#include <vector>

namespace selk::base::net {
namespace {

// One decimal octet: 1..3 digits, no leading zero, at most 255.
std::optional<uint8_t> parse_octet(std::string_view s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

std::optional<std::array<uint8_t, 4>> parse_v4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  for (int i = 0; i < 4; ++i) {
    size_t dot = s.find('.');
    if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
    auto octet = parse_octet(s.substr(0, dot));
    if (!octet) return std::nullopt;
    out[static_cast<size_t>(i)] = *octet;
    s = i < 3 ? s.substr(dot + 1) : std::string_view();
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The groups of one side of "::" (or of the whole address), appended as 16-bit values. An embedded
// IPv4 tail is allowed only as the last piece when `allow_v4_tail`.
bool parse_groups(std::string_view s, bool allow_v4_tail, std::vector<uint16_t>& out) {
  if (s.empty()) return true;
  while (true) {
    size_t colon = s.find(':');
    std::string_view piece = s.substr(0, colon);
    if (colon == std::string_view::npos && allow_v4_tail && piece.find('.') != std::string_view::npos) {
      auto v4 = parse_v4(piece);
      if (!v4) return false;
      out.push_back(static_cast<uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
      out.push_back(static_cast<uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
      return true;
    }
    if (piece.empty() || piece.size() > 4) return false;
    unsigned v = 0;
    for (char c : piece) {
      int h = hex_value(c);
      if (h < 0) return false;
      v = (v << 4) | static_cast<unsigned>(h);
    }
    out.push_back(static_cast<uint16_t>(v));
    if (out.size() > 8) return false;
    if (colon == std::string_view::npos) return true;
    s = s.substr(colon + 1);
  }
}

std::optional<std::array<uint8_t, 16>> parse_v6(std::string_view s) {
  if (s.size() < 2 || s.size() > 45) return std::nullopt;
  std::vector<uint16_t> head, tail;
  size_t gap = s.find("::");
  if (gap != std::string_view::npos) {
    if (s.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    if (!parse_groups(s.substr(0, gap), false, head)) return std::nullopt;
    if (!parse_groups(s.substr(gap + 2), true, tail)) return std::nullopt;
    if (head.size() + tail.size() > 7) return std::nullopt;
  } else {
    if (!parse_groups(s, true, head) || head.size() != 8) return std::nullopt;
  }
  std::array<uint16_t, 8> groups{};
  for (size_t i = 0; i < head.size(); ++i) groups[i] = head[i];
  for (size_t i = 0; i < tail.size(); ++i) groups[8 - tail.size() + i] = tail[i];
  std::array<uint8_t, 16> out{};
  for (size_t i = 0; i < 8; ++i) {
    out[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xff);
  }
  return out;
}

std::string v4_text(const uint8_t* b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

}  // namespace

IpAddress IpAddress::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return v4({a, b, c, d}); }

IpAddress IpAddress::v4(const std::array<uint8_t, 4>& bytes) {
  IpAddress ip;
  ip.family_ = IpFamily::kV4;
  for (size_t i = 0; i < 4; ++i) ip.bytes_[i] = bytes[i];
  return ip;
}

IpAddress IpAddress::v6(const std::array<uint8_t, 16>& bytes) {
  IpAddress ip;
  ip.family_ = IpFamily::kV6;
  ip.bytes_ = bytes;
  return ip;
}

IpAddress IpAddress::v6_loopback() {
  std::array<uint8_t, 16> b{};
  b[15] = 1;
  return v6(b);
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  if (text.find(':') != std::string_view::npos) {
    auto b = parse_v6(text);
    if (!b) return std::nullopt;
    return v6(*b);
  }
  auto b = parse_v4(text);
  if (!b) return std::nullopt;
  return v4(*b);
}

bool IpAddress::is_loopback() const {
  if (is_v4()) return bytes_[0] == 127;
  return *this == v6_loopback();
}

bool IpAddress::is_unspecified() const {
  if (is_v4()) return bytes_[0] == 0 && bytes_[1] == 0 && bytes_[2] == 0 && bytes_[3] == 0;
  return *this == v6_unspecified();
}

std::string IpAddress::to_string() const {
  if (is_v4()) return v4_text(bytes_.data());
  std::array<unsigned, 8> g{};
  for (size_t i = 0; i < 8; ++i) g[i] = (unsigned{bytes_[2 * i]} << 8) | bytes_[2 * i + 1];
  // IPv4-mapped addresses keep their IPv4 part readable.
  if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xffff) {
    return "::ffff:" + v4_text(bytes_.data() + 12);
  }
  // The longest run of at least two zero groups becomes "::" (the first such run on a tie).
  int best_start = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[static_cast<size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[static_cast<size_t>(j)] == 0) ++j;
    if (j - i > best_len && j - i >= 2) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", g[static_cast<size_t>(i)]);
    out += buf;
  }
  return out;
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::string_view host, port;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  auto ip = IpAddress::parse(host);
  if (!ip || port.empty() || port.size() > 5) return std::nullopt;
  unsigned p = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    p = p * 10 + static_cast<unsigned>(c - '0');
  }
  if (p > 65535) return std::nullopt;
  SocketAddress out;
  out.ip = *ip;
  out.port = static_cast<uint16_t>(p);
  return out;
}

std::string SocketAddress::to_string() const {
  std::string host = ip.to_string();
  if (ip.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

}  // namespace selk::base::net
