// IP addresses and socket addresses as plain values, with their standard text forms.
//
// Parsing accepts only the strict forms: IPv4 as four dotted decimal numbers 0..255 without leading
// zeros, IPv6 in RFC 4291 text form (with "::" and an optional embedded IPv4 tail), no zone ids.
// Anything else is refused (an empty optional); nothing here touches the operating system, and
// every function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selk::base::net {

enum class IpFamily { kV4, kV6 };

class IpAddress {
 public:
  // 0.0.0.0.
  IpAddress() = default;

  static IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  static IpAddress v4(const std::array<uint8_t, 4>& bytes);
  static IpAddress v6(const std::array<uint8_t, 16>& bytes);
  // The IPv4 address 127.0.0.1 and the IPv6 addresses ::1 and ::.
  static IpAddress v4_loopback() { return v4(127, 0, 0, 1); }
  static IpAddress v6_loopback();
  static IpAddress v6_unspecified() { return v6({}); }

  // An IPv4 or IPv6 address in text form; none for anything else.
  static std::optional<IpAddress> parse(std::string_view text);

  IpFamily family() const { return family_; }
  bool is_v4() const { return family_ == IpFamily::kV4; }
  bool is_v6() const { return family_ == IpFamily::kV6; }
  // The address bytes in network order; an IPv4 address uses the first 4 of them.
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

  // 127.0.0.0/8 or ::1.
  bool is_loopback() const;
  // 0.0.0.0 or ::.
  bool is_unspecified() const;

  // Dotted decimal for IPv4; for IPv6 the compressed form of RFC 5952 in lower case (an
  // IPv4-mapped address ends in dotted decimal: "::ffff:192.0.2.1").
  std::string to_string() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;

 private:
  IpFamily family_ = IpFamily::kV4;
  std::array<uint8_t, 16> bytes_{};
};

// An IP address with a port; for IPv6 also the flow label and scope id, which take part in equality.
struct SocketAddress {
  IpAddress ip;
  uint16_t port = 0;
  uint32_t flow_label = 0;
  uint32_t scope_id = 0;

  // "1.2.3.4:53" or "[2001:db8::1]:53"; none for anything else (a missing port included).
  static std::optional<SocketAddress> parse(std::string_view text);

  // "1.2.3.4:53", or the IPv6 address in square brackets before the port: "[2001:db8::1]:53".
  std::string to_string() const;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

}  // namespace selk::base::net
