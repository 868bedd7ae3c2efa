#include "base/net/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace selk::base::net {
namespace {

using Clock = std::chrono::steady_clock;

SocketAddress loopback(uint16_t port = 0) { return SocketAddress{IpAddress::v4_loopback(), port}; }

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(UdpSocketTest, DatagramsTravelBothWaysOnLoopback) {
  auto server = UdpSocket::bind(loopback());
  ASSERT_TRUE(server.ok()) << server.error().message();
  auto server_addr = server->local_address();
  ASSERT_TRUE(server_addr.ok());
  EXPECT_NE(server_addr->port, 0);

  auto client = UdpSocket::bind(loopback());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client->connect(*server_addr).ok());
  ASSERT_TRUE(client->set_receive_timeout(2000).ok());
  ASSERT_TRUE(server->set_receive_timeout(2000).ok());
  ASSERT_EQ(*client->send(bytes("ping")), 4u);

  std::vector<uint8_t> buf(64);
  SocketAddress from;
  auto n = server->receive_from(buf, from);
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(*n)), "ping");
  EXPECT_EQ(from, *client->local_address());

  ASSERT_TRUE(server->send_to(bytes("pong"), from).ok());
  n = client->receive(buf);
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(*n)), "pong");
}

TEST(UdpSocketTest, ReceiveTimeOutIsWordedTheSameEverywhere) {
  auto s = UdpSocket::bind(loopback());
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->set_receive_timeout(150).ok());
  std::vector<uint8_t> buf(16);
  auto start = Clock::now();
  auto n = s->receive(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "receive: timed out");
  EXPECT_TRUE(is_timed_out(n.error()));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));
}

TEST(UdpSocketTest, DatagramLargerThanTheBufferIsAnError) {
  auto server = UdpSocket::bind(loopback());
  auto client = UdpSocket::bind(loopback());
  ASSERT_TRUE(server.ok() && client.ok());
  ASSERT_TRUE(server->set_receive_timeout(2000).ok());
  ASSERT_TRUE(client->send_to(bytes("0123456789"), *server->local_address()).ok());
  std::vector<uint8_t> buf(4);
  auto n = server->receive(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "receive: datagram larger than 4 bytes");
}

TEST(UdpSocketTest, OneWaitServesManySockets) {
  std::vector<UdpSocket> sockets;
  for (int i = 0; i < 3; ++i) {
    auto s = UdpSocket::bind(loopback());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->set_receive_timeout(2000).ok());
    sockets.push_back(std::move(*s));
  }
  std::vector<UdpSocket*> polled = {&sockets[0], &sockets[1], &sockets[2]};

  // Nothing sent: the wait runs out with no socket ready.
  auto start = Clock::now();
  auto ready = wait_any_readable(polled, 150);
  ASSERT_TRUE(ready.ok()) << ready.error().message();
  EXPECT_TRUE(ready->empty());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));

  // Datagrams to the first and the last socket wake the wait and name exactly those two.
  auto sender = UdpSocket::bind(loopback());
  ASSERT_TRUE(sender.ok());
  ASSERT_TRUE(sender->send_to(bytes("a"), *sockets[2].local_address()).ok());
  ASSERT_TRUE(sender->send_to(bytes("b"), *sockets[0].local_address()).ok());
  std::vector<size_t> seen;
  for (auto until = Clock::now() + std::chrono::seconds(2); seen.size() < 2 && Clock::now() < until;) {
    ready = wait_any_readable(polled, 2000);
    ASSERT_TRUE(ready.ok()) << ready.error().message();
    seen = *ready;
  }
  EXPECT_EQ(seen, (std::vector<size_t>{0, 2}));
  std::vector<uint8_t> buf(8);
  EXPECT_EQ(*sockets[0].receive(buf), 1u);
  EXPECT_EQ(buf[0], 'b');

  // What is read is no longer ready; what is not read still is, at once.
  ready = wait_any_readable(polled, 0);
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(*ready, (std::vector<size_t>{2}));
}

// With nothing waiting a non-blocking receive fails at once, worded as a time-out (long before
// the socket's receive time-out); what has arrived is read at once.
TEST(UdpSocketTest, ANonblockingReceiveNeverWaits) {
  auto s = UdpSocket::bind(loopback());
  auto sender = UdpSocket::bind(loopback());
  ASSERT_TRUE(s.ok() && sender.ok());
  ASSERT_TRUE(s->set_receive_timeout(5000).ok());
  ASSERT_TRUE(s->set_nonblocking().ok());
  std::vector<uint8_t> buf(16);
  auto start = Clock::now();
  auto none = s->receive(buf);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "receive: timed out");
  EXPECT_TRUE(is_timed_out(none.error()));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));

  ASSERT_TRUE(sender->send_to(bytes("x"), *s->local_address()).ok());
  std::vector<UdpSocket*> polled = {&*s};
  auto ready = wait_any_readable(polled, 2000);
  ASSERT_TRUE(ready.ok()) << ready.error().message();
  ASSERT_EQ(*ready, std::vector<size_t>{0});
  auto n = s->receive(buf);
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(*n, 1u);
}

// The sockets of a group share one port and together receive every datagram sent to it exactly
// once; where the group has several sockets, the datagrams of many senders are spread among them.
TEST(UdpSocketTest, AGroupSharesOnePortAndReceivesEachDatagramOnce) {
  auto group = UdpSocket::bind_group(loopback(), 4);
  ASSERT_TRUE(group.ok()) << group.error().message();
  ASSERT_FALSE(group->empty());
  const SocketAddress port = *group->front().local_address();
  EXPECT_NE(port.port, 0);
  std::vector<UdpSocket*> polled;
  for (UdpSocket& s : *group) {
    EXPECT_EQ(*s.local_address(), port);
    ASSERT_TRUE(s.set_nonblocking().ok());
    polled.push_back(&s);
  }
  constexpr int kSenders = 32;
  std::vector<UdpSocket> senders;
  for (int i = 0; i < kSenders; ++i) {
    auto sender = UdpSocket::bind(loopback());
    ASSERT_TRUE(sender.ok());
    ASSERT_TRUE(sender->send_to(bytes(std::string(1, static_cast<char>('A' + i))), port).ok());
    senders.push_back(std::move(*sender));
  }
  std::vector<int> times_seen(kSenders, 0);
  std::vector<int> per_socket(group->size(), 0);
  int received = 0;
  std::vector<uint8_t> buf(8);
  for (auto until = Clock::now() + std::chrono::seconds(5); received < kSenders && Clock::now() < until;) {
    auto ready = wait_any_readable(polled, 200);
    ASSERT_TRUE(ready.ok()) << ready.error().message();
    for (size_t at : *ready) {
      for (auto n = polled[at]->receive(buf); n.ok(); n = polled[at]->receive(buf)) {
        ASSERT_EQ(*n, 1u);
        ++times_seen[buf[0] - 'A'];
        ++per_socket[at];
        ++received;
      }
    }
  }
  EXPECT_EQ(times_seen, std::vector<int>(kSenders, 1));
  if (group->size() > 1) {
    EXPECT_GT(std::count_if(per_socket.begin(), per_socket.end(), [](int n) { return n > 0; }), 1);
  }

  // A port held by a socket that does not share it takes no group.
  auto plain = UdpSocket::bind(loopback());
  ASSERT_TRUE(plain.ok());
  auto refused = UdpSocket::bind_group(*plain->local_address(), 4);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message().rfind("bind: ", 0), 0u) << refused.error().message();
}

// What batch receives gave, in order: each datagram's text and sender, and each error's text.
struct BatchLog {
  std::vector<std::pair<std::string, SocketAddress>> datagrams;
  std::vector<std::string> errors;
};

// Batch receives into `slot_bytes`-byte slots until `datagrams` datagrams and `errors` errors came
// (each call bounded by the socket's receive time-out), or 5 s passed.
BatchLog receive_batches(UdpSocket& s, size_t datagrams, size_t errors, size_t slot_bytes,
                         size_t slot_count = 8) {
  BatchLog log;
  std::vector<std::vector<uint8_t>> buffers(slot_count, std::vector<uint8_t>(slot_bytes));
  for (auto until = Clock::now() + std::chrono::seconds(5);
       (log.datagrams.size() < datagrams || log.errors.size() < errors) && Clock::now() < until;) {
    std::vector<ReceivedDatagram> slots(slot_count);
    for (size_t i = 0; i < slot_count; ++i) slots[i].buffer = buffers[i];
    auto n = s.receive_batch(slots);
    if (!n.ok()) {
      if (!is_timed_out(n.error())) log.errors.push_back(n.error().message());
      continue;
    }
    EXPECT_GE(*n, 1u);
    for (size_t i = 0; i < *n; ++i) {
      log.datagrams.emplace_back(
          std::string(slots[i].buffer.begin(), slots[i].buffer.begin() + static_cast<long>(slots[i].size)),
          slots[i].from);
    }
  }
  return log;
}

// Batches carry what single calls carry: every datagram once, in order, with its sender, and each
// answer to its own address.
TEST(UdpSocketTest, BatchesReceiveAndSendEveryDatagramWithItsAddress) {
  auto server = UdpSocket::bind(loopback());
  auto first = UdpSocket::bind(loopback());
  auto second = UdpSocket::bind(loopback());
  ASSERT_TRUE(server.ok() && first.ok() && second.ok());
  for (UdpSocket* s : {&*server, &*first, &*second}) ASSERT_TRUE(s->set_receive_timeout(500).ok());
  const SocketAddress at = *server->local_address();
  const SocketAddress first_at = *first->local_address();
  const SocketAddress second_at = *second->local_address();
  std::vector<std::pair<std::string, SocketAddress>> sent;
  for (int i = 0; i < 12; ++i) {
    UdpSocket& from = i % 3 == 1 ? *second : *first;
    const std::string text = std::to_string(i);
    ASSERT_TRUE(from.send_to(bytes(text), at).ok());
    sent.emplace_back(text, i % 3 == 1 ? second_at : first_at);
  }
  BatchLog log = receive_batches(*server, sent.size(), 0, 16, 5);
  EXPECT_EQ(log.datagrams, sent);
  EXPECT_TRUE(log.errors.empty()) << log.errors.front();

  const std::vector<std::string> texts = {"a1", "b1", "a2", "a3", "b2"};
  std::vector<DatagramToSend> replies;
  for (const std::string& text : texts)
    replies.push_back({bytes(text), text[0] == 'a' ? first_at : second_at});
  ASSERT_TRUE(server->send_batch(replies).ok());
  std::vector<uint8_t> buf(16);
  for (auto [client, expected] : {std::pair{&*first, std::vector<std::string>{"a1", "a2", "a3"}},
                                  std::pair{&*second, std::vector<std::string>{"b1", "b2"}}}) {
    std::vector<std::string> got;
    for (auto n = client->receive(buf); n.ok(); n = client->receive(buf))
      got.emplace_back(buf.begin(), buf.begin() + static_cast<long>(*n));
    EXPECT_EQ(got, expected);
  }
}

// A datagram too large for its slot is dropped and the rest of the batch still arrives; alone, it
// is the error a single receive gives.
TEST(UdpSocketTest, ABatchDropsADatagramLargerThanItsSlot) {
  auto server = UdpSocket::bind(loopback());
  auto client = UdpSocket::bind(loopback());
  ASSERT_TRUE(server.ok() && client.ok());
  ASSERT_TRUE(server->set_receive_timeout(500).ok());
  const SocketAddress at = *server->local_address();
  for (const char* text : {"ok1", "0123456789", "ok2"}) ASSERT_TRUE(client->send_to(bytes(text), at).ok());
  // One call takes all three where the system batches, then the large one leaves no gap; one call
  // each gives the error in between.
  BatchLog log = receive_batches(*server, 2, 0, 4);
  ASSERT_EQ(log.datagrams.size(), 2u);
  EXPECT_EQ(log.datagrams[0].first, "ok1");
  EXPECT_EQ(log.datagrams[1].first, "ok2");
  EXPECT_LE(log.errors.size(), 1u);

  ASSERT_TRUE(client->send_to(bytes("0123456789"), at).ok());
  log = receive_batches(*server, 0, 1, 4);
  EXPECT_TRUE(log.datagrams.empty());
  EXPECT_EQ(log.errors, std::vector<std::string>{"receive: datagram larger than 4 bytes"});
}

// A datagram the system refuses (an IPv6 address from an IPv4 socket) is skipped: the others of
// the batch still go, and the call reports the refusal.
TEST(UdpSocketTest, ABatchSendSkipsADatagramTheSystemRefuses) {
  auto server = UdpSocket::bind(loopback());
  auto client = UdpSocket::bind(loopback());
  ASSERT_TRUE(server.ok() && client.ok());
  ASSERT_TRUE(client->set_receive_timeout(500).ok());
  const SocketAddress to = *client->local_address();
  const SocketAddress v6{IpAddress::v6_loopback(), to.port};
  const std::string a = "a", refused = "x", b = "b";
  const std::vector<DatagramToSend> batch = {{bytes(a), to}, {bytes(refused), v6}, {bytes(b), to}};
  Status sent = server->send_batch(batch);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message().rfind("send: ", 0), 0u) << sent.error().message();
  std::vector<std::string> got;
  std::vector<uint8_t> buf(8);
  for (auto n = client->receive(buf); n.ok(); n = client->receive(buf))
    got.emplace_back(buf.begin(), buf.begin() + static_cast<long>(*n));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

TEST(TcpTest, ConnectAcceptAndExchange) {
  auto listener = TcpListener::bind(loopback());
  ASSERT_TRUE(listener.ok()) << listener.error().message();
  auto addr = *listener->local_address();
  std::thread server([&] {
    auto conn = listener->accept(5000);
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    std::vector<uint8_t> buf(5);
    ASSERT_TRUE(read_exact(*conn, buf).ok());
    ASSERT_TRUE(write_all(*conn, buf).ok());
    conn->shutdown_write();
  });
  auto client = TcpStream::connect(addr, 2000);
  ASSERT_TRUE(client.ok()) << client.error().message();
  ASSERT_TRUE(client->set_read_timeout(2000).ok());
  ASSERT_TRUE(write_all(*client, bytes("hello")).ok());
  std::vector<uint8_t> buf(5);
  ASSERT_TRUE(read_exact(*client, buf).ok());
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "hello");
  // The server ended its side: a further exact read reports the closed connection.
  std::vector<uint8_t> more(1);
  auto end = read_exact(*client, more);
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().message(), "connection closed");
  server.join();
}

TEST(TcpTest, ReadAndAcceptTimeOut) {
  auto listener = TcpListener::bind(loopback());
  ASSERT_TRUE(listener.ok());
  auto accepted = listener->accept(100);
  ASSERT_FALSE(accepted.ok());
  EXPECT_EQ(accepted.error().message(), "accept: timed out");
  EXPECT_TRUE(is_timed_out(accepted.error()));

  auto client = TcpStream::connect(*listener->local_address(), 2000);
  ASSERT_TRUE(client.ok()) << client.error().message();
  ASSERT_TRUE(client->set_read_timeout(150).ok());
  std::vector<uint8_t> buf(1);
  auto start = Clock::now();
  auto n = client->read(buf);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "read: timed out");
  EXPECT_TRUE(is_timed_out(n.error()));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));
}

TEST(TcpTest, ConnectToAClosedPortFails) {
  uint16_t port;
  {
    auto listener = TcpListener::bind(loopback());
    ASSERT_TRUE(listener.ok());
    port = listener->local_address()->port;
  }
  auto client = TcpStream::connect(loopback(port), 2000);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().message().rfind("connect: ", 0), 0u) << client.error().message();
}

}  // namespace
}  // namespace selk::base::net
