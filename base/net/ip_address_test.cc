#include "base/net/ip_address.h"

#include <gtest/gtest.h>

namespace selk::base::net {
namespace {

struct TextCase {
  const char* text;
  const char* canonical;  // null: refused
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IpAddressParseTest : public testing::TestWithParam<TextCase> {};

TEST_P(IpAddressParseTest, ParsesStrictFormsAndPrintsCanonicalText) {
  auto ip = IpAddress::parse(GetParam().text);
  if (GetParam().canonical == nullptr) {
    EXPECT_FALSE(ip.has_value()) << ip->to_string();
  } else {
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(ip->to_string(), GetParam().canonical);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IpAddressParseTest,
    testing::Values(TextCase{"1.1.1.1", "1.1.1.1"}, TextCase{"0.0.0.0", "0.0.0.0"},
                    TextCase{"255.255.255.255", "255.255.255.255"}, TextCase{"256.1.1.1", nullptr},
                    TextCase{"01.1.1.1", nullptr}, TextCase{"1.1.1", nullptr}, TextCase{"1.1.1.1.", nullptr},
                    TextCase{"1.1.1.1 ", nullptr}, TextCase{"", nullptr}, TextCase{"::", "::"},
                    TextCase{"::1", "::1"}, TextCase{"2606:4700:4700::1111", "2606:4700:4700::1111"},
                    TextCase{"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
                    TextCase{"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
                    TextCase{"2001:0db8:0000:0001:0000:0000:0000:0001", "2001:db8:0:1::1"},
                    TextCase{"1:0:1:1:1:1:1:1", "1:0:1:1:1:1:1:1"},
                    TextCase{"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
                    TextCase{"64:ff9b::192.0.2.1", "64:ff9b::c000:201"}, TextCase{"1::2::3", nullptr},
                    TextCase{":::", nullptr}, TextCase{"1:2:3:4:5:6:7:8:9", nullptr},
                    TextCase{"12345::", nullptr}, TextCase{"fe80::1%eth0", nullptr},
                    TextCase{"1:2:3:4:5:6:7", nullptr}, TextCase{":1::", nullptr},
                    TextCase{"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"}));

TEST(IpAddressTest, LoopbackAndUnspecified) {
  EXPECT_TRUE(IpAddress::parse("127.8.9.10")->is_loopback());
  EXPECT_TRUE(IpAddress::parse("::1")->is_loopback());
  EXPECT_FALSE(IpAddress::parse("::ffff:127.0.0.1")->is_loopback());
  EXPECT_TRUE(IpAddress::parse("0.0.0.0")->is_unspecified());
  EXPECT_TRUE(IpAddress::parse("::")->is_unspecified());
  EXPECT_FALSE(IpAddress::parse("0.0.0.1")->is_unspecified());
  // 0.0.0.0 and :: are different addresses.
  EXPECT_NE(*IpAddress::parse("0.0.0.0"), *IpAddress::parse("::"));
}

TEST(SocketAddressTest, TextFormsRoundTrip) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1.2.3.4:53", true},     {"[2606:4700::1111]:53", true},
               {"[::]:0", true},         {"1.2.3.4", false},
               {"1.2.3.4:65536", false}, {"::1:53", false},
               {"[1.2.3.4]:53", false},  {"[::1]53", false},
               {"[::1]:", false}};
  for (const auto& c : cases) {
    auto a = SocketAddress::parse(c.text);
    EXPECT_EQ(a.has_value(), c.ok) << c.text;
    if (a) {
      EXPECT_EQ(a->to_string(), c.text);
    }
  }
}

TEST(SocketAddressTest, EqualityIncludesFlowLabelAndScope) {
  auto a = *SocketAddress::parse("[2001:db8::1]:53");
  auto b = a;
  EXPECT_EQ(a, b);
  b.scope_id = 3;
  EXPECT_NE(a, b);
  b = a;
  b.flow_label = 1;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace selk::base::net
