// The wire format against the queries of a real client: dig, over UDP and over TCP.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>

#include "base/net/socket.h"
#include "guardian/common/dns/wire.h"

namespace selk::guardian::dns {
namespace {

using base::net::IpAddress;
using base::net::SocketAddress;

// Runs dig against 127.0.0.1:port and returns what it printed.
std::string run_dig(uint16_t port, const std::string& options) {
  std::string command =
      "dig @127.0.0.1 -p " + std::to_string(port) + " Example.COM A +tries=1 +time=3 " + options + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool have_dig() { return std::system("command -v dig >/dev/null 2>&1") == 0; }

void check_query(const DnsQuery& q, size_t udp_limit) {
  EXPECT_EQ(q.name, "example.com");
  EXPECT_EQ(q.qtype, kTypeA);
  EXPECT_EQ(q.qclass, 1);
  EXPECT_EQ(q.flags & 0x0100, 0x0100);
  EXPECT_EQ(q.udp_limit, udp_limit);
}

TEST(WireDigTest, UdpQueryIsParsedAndTheRefusalUnderstood) {
  if (!have_dig()) GTEST_SKIP() << "dig is not installed";
  auto sock = base::net::UdpSocket::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(sock.ok());
  ASSERT_TRUE(sock->set_receive_timeout(5000).ok());
  uint16_t port = sock->local_address()->port;
  auto dig = std::async(std::launch::async, [&] { return run_dig(port, "+bufsize=1400"); });
  Bytes buf(4096);
  SocketAddress from;
  auto n = sock->receive_from(buf, from);
  ASSERT_TRUE(n.ok()) << n.error().message();
  buf.resize(*n);
  auto q = parse_dns_query(buf);
  ASSERT_TRUE(q.ok()) << q.error().message();
  check_query(*q, 1400);
  ASSERT_TRUE(sock->send_to(build_dns_reply(buf, *q, kRcodeNxDomain), from).ok());
  std::string out = dig.get();
  EXPECT_NE(out.find("status: NXDOMAIN"), std::string::npos) << out;
  EXPECT_NE(out.find("flags: qr rd ra;"), std::string::npos) << out;
  // The question goes back as the client wrote it.
  EXPECT_NE(out.find(";Example.COM."), std::string::npos) << out;
}

TEST(WireDigTest, TcpQueryIsFramedAndAnswered) {
  if (!have_dig()) GTEST_SKIP() << "dig is not installed";
  auto listener = base::net::TcpListener::bind({IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(listener.ok());
  uint16_t port = listener->local_address()->port;
  auto dig = std::async(std::launch::async, [&] { return run_dig(port, "+tcp +noedns"); });
  auto conn = listener->accept(5000);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  ASSERT_TRUE(conn->set_read_timeout(5000).ok());
  auto message = read_tcp_dns_message(*conn);
  ASSERT_TRUE(message.ok()) << message.error().message();
  auto q = parse_dns_query(*message);
  ASSERT_TRUE(q.ok()) << q.error().message();
  check_query(*q, 512);
  // One A record pointing at the question name.
  DnsReplyWriter writer(*message, *q, kRcodeNoError);
  const uint8_t address[] = {192, 0, 2, 7};
  ASSERT_TRUE(writer.add_question_record(kTypeA, 60, address));
  Bytes reply = std::move(writer).finish();
  ASSERT_TRUE(write_tcp_dns_message(*conn, reply).ok());
  std::string out = dig.get();
  EXPECT_NE(out.find("status: NOERROR"), std::string::npos) << out;
  EXPECT_NE(out.find("192.0.2.7"), std::string::npos) << out;
}

}  // namespace
}  // namespace selk::guardian::dns
