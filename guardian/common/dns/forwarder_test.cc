#include "guardian/common/dns/forwarder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "guardian/testing/fake_upstream.h"

namespace selk::guardian::dns {
namespace {

// The places bound what is in flight: a reserve past them waits until one is given back, and gives
// up when its caller stops.
TEST(ForwarderTest, PlacesAreBoundedAndAWaitingReserveSeesItsStopFlag) {
  auto forwarder = Forwarder::start({}, 2);
  ASSERT_TRUE(forwarder.ok()) << forwarder.error().message();
  Forwarder& f = **forwarder;
  std::atomic<bool> stop{false};
  ASSERT_TRUE(f.reserve(stop));
  ASSERT_TRUE(f.reserve(stop));

  std::atomic<bool> third{false};
  std::thread waiter([&] { third = f.reserve(stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(third.load());
  f.release();
  waiter.join();
  EXPECT_TRUE(third.load());

  std::atomic<bool> fourth{true};
  std::thread stopped([&] { fourth = f.reserve(stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  stopped.join();
  EXPECT_FALSE(fourth.load());
}

// A query forwarded when the forwarder stops is dropped: its callback never runs, and what it
// holds is let go.
TEST(ForwarderTest, StoppingDropsWhatIsInFlight) {
  auto silent = base::net::UdpSocket::bind({base::net::IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(silent.ok());
  auto forwarder = Forwarder::start();
  ASSERT_TRUE(forwarder.ok());
  std::atomic<bool> never{false};
  ASSERT_TRUE((*forwarder)->reserve(never));
  auto held = std::make_shared<int>(0);
  std::atomic<bool> called{false};
  (*forwarder)
      ->forward(Upstreams{{*silent->local_address()}, {}}, build_dns_query(1, "example.org", kTypeA),
                [&called, held](base::Result<Bytes>) { called = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  forwarder->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kUdpAnswerTimeoutMs));
  EXPECT_FALSE(called.load());
  EXPECT_EQ(held.use_count(), 1);
}

using base::net::IpAddress;
using base::net::SocketAddress;
using base::net::UdpSocket;

// An upstream on loopback that holds its answers until `batch` queries have arrived (or 10 s have
// passed), then answers them newest first, so that every answer comes while all of the batch
// wait, out of the order they were sent. It notes where each query came from and with what id.
class BatchingUpstream {
 public:
  struct Seen {
    uint16_t port;
    uint16_t id;
  };

  explicit BatchingUpstream(size_t batch) : batch_(batch) {
    auto u = UdpSocket::bind({IpAddress::v4_loopback(), 0});
    if (!u.ok()) return;
    address_ = *u->local_address();
    socket_.emplace(std::move(*u));
    (void)socket_->set_receive_timeout(50);
    thread_ = std::thread([this] { run(); });
  }
  ~BatchingUpstream() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return socket_.has_value(); }
  const SocketAddress& address() const { return address_; }
  std::vector<Seen> seen() const {
    base::MutexLock lock(mu_);
    return seen_;
  }

 private:
  void run() {
    Bytes buf(4096);
    std::vector<std::pair<Bytes, SocketAddress>> held;
    auto first = std::chrono::steady_clock::now();
    while (!stop_) {
      SocketAddress from;
      auto n = socket_->receive_from(buf, from);
      if (n.ok()) {
        if (held.empty()) first = std::chrono::steady_clock::now();
        held.emplace_back(Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n)), from);
        base::MutexLock lock(mu_);
        seen_.push_back({from.port, static_cast<uint16_t>((buf[0] << 8) | buf[1])});
      }
      if (held.size() >= batch_ ||
          (!held.empty() && std::chrono::steady_clock::now() - first > std::chrono::seconds(10))) {
        for (auto it = held.rbegin(); it != held.rend(); ++it)
          (void)socket_->send_to(testing::zone_answer(it->first), it->second);
        held.clear();
      }
    }
  }

  const size_t batch_;
  SocketAddress address_;
  std::optional<UdpSocket> socket_;
  std::atomic<bool> stop_{false};
  mutable base::Mutex mu_;
  std::vector<Seen> seen_ GUARDED_BY(mu_);
  std::thread thread_;
};

// Results of forwards made at once, awaited together.
struct Results {
  std::mutex mu;
  std::condition_variable cv;
  std::map<int, base::Result<Bytes>> by_query;

  Forwarder::Done done_for(int query) {
    return [this, query](base::Result<Bytes> r) {
      std::lock_guard lock(mu);
      by_query.emplace(query, std::move(r));
      cv.notify_all();
    };
  }
  bool wait_for(size_t count) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return by_query.size() >= count; });
  }
};

Bytes query_for(int i) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "q" + text + ".example".
  std::string name = "q";
  name += std::to_string(i);
  name += ".example";
  return build_dns_query(static_cast<uint16_t>(0x100 + i), name, kTypeA);
}

// Queries that wait at once share the upstream's sockets, each under an id no other query waiting
// on its socket has (ids drawn alike are drawn again, then moved to a fresh socket), and each
// answer reaches its own query whatever the order the answers come in.
TEST(ForwarderTest, QueriesWaitingAtOnceShareSocketsUnderDistinctIds) {
  struct Case {
    const char* what;
    std::function<uint16_t()> fresh_id;
    // Whether every query must have come from a port of its own.
    bool port_each;
  } cases[] = {
      {"random ids", nullptr, false},
      {"every id drawn alike", [] { return uint16_t{0x0707}; }, true},
  };
  constexpr int kQueries = 3 * static_cast<int>(kForwarderPollers) + 1;
  for (const Case& c : cases) {
    BatchingUpstream upstream(kQueries);
    ASSERT_TRUE(upstream.ok());
    auto forwarder = Forwarder::start(ForwardEnv{nullptr, c.fresh_id});
    ASSERT_TRUE(forwarder.ok()) << forwarder.error().message();
    std::atomic<bool> never{false};
    Results results;
    for (int i = 0; i < kQueries; ++i) {
      ASSERT_TRUE((*forwarder)->reserve(never));
      (*forwarder)->forward(Upstreams{{upstream.address()}, {}}, query_for(i), results.done_for(i));
    }
    ASSERT_TRUE(results.wait_for(kQueries)) << c.what;
    for (int i = 0; i < kQueries; ++i) {
      const base::Result<Bytes>& r = results.by_query.at(i);
      ASSERT_TRUE(r.ok()) << c.what << " " << i << ": " << r.error().message();
      Bytes expected = testing::zone_answer(query_for(i));
      EXPECT_EQ(*r, expected) << c.what << " " << i;
    }
    std::map<uint16_t, std::set<uint16_t>> ids_by_port;
    for (const auto& seen : upstream.seen()) {
      EXPECT_TRUE(ids_by_port[seen.port].insert(seen.id).second)
          << c.what << ": id " << seen.id << " twice on one socket";
    }
    if (c.port_each) {
      EXPECT_EQ(ids_by_port.size(), static_cast<size_t>(kQueries)) << c.what;
    } else {
      EXPECT_LE(ids_by_port.size(), kForwarderPollers) << c.what << ": a socket per query";
    }
  }
}

// A socket carries its share of queries and is then replaced by one on another port, so that the
// source port keeps changing; until then it is reused.
TEST(ForwarderTest, ASocketIsReplacedAfterItsShareOfQueries) {
  BatchingUpstream upstream(1);
  ASSERT_TRUE(upstream.ok());
  auto forwarder = Forwarder::start();
  ASSERT_TRUE(forwarder.ok()) << forwarder.error().message();
  std::atomic<bool> never{false};
  constexpr size_t kQueries = 2 * kForwarderPollers * kQueriesPerSocket + 1;
  for (size_t i = 0; i < kQueries; ++i) {
    Results results;
    ASSERT_TRUE((*forwarder)->reserve(never));
    (*forwarder)
        ->forward(Upstreams{{upstream.address()}, {}}, query_for(static_cast<int>(i)), results.done_for(0));
    ASSERT_TRUE(results.wait_for(1));
    ASSERT_TRUE(results.by_query.at(0).ok()) << results.by_query.at(0).error().message();
  }
  std::map<uint16_t, size_t> carried;
  for (const auto& seen : upstream.seen()) ++carried[seen.port];
  for (const auto& [port, count] : carried) EXPECT_LE(count, kQueriesPerSocket) << "port " << port;
  // Each poller's socket is full before it is replaced (a slow run may replace one early, by age).
  EXPECT_GE(carried.size(), (kQueries + kQueriesPerSocket - 1) / kQueriesPerSocket);
  EXPECT_LE(carried.size(), kQueries / 4);
}

// Whether a datagram sent to `closed` comes back as a receive error within a second.
bool refusals_are_reported(const SocketAddress& closed) {
  auto probe = UdpSocket::bind({IpAddress::v4_loopback(), 0});
  if (!probe.ok() || !probe->connect(closed).ok() || !probe->set_receive_timeout(1000).ok()) return false;
  const uint8_t byte = 0;
  if (!probe->send(std::span<const uint8_t>(&byte, 1)).ok()) return true;
  Bytes buf(16);
  auto n = probe->receive(buf);
  return !n.ok() && !base::is_timed_out(n.error());
}

// A closed port refuses the queries sent to it (an ICMP refusal reported on their socket): every
// query waiting on that socket moves on to the next upstream at once; none waits out its limit.
TEST(ForwarderTest, ARefusalMovesEveryQueryOnTheSocketToTheNextUpstream) {
  SocketAddress closed;
  {
    auto taken = UdpSocket::bind({IpAddress::v4_loopback(), 0});
    ASSERT_TRUE(taken.ok());
    closed = *taken->local_address();
  }
  testing::FakeUpstream good;
  ASSERT_TRUE(good.ok());
  auto forwarder = Forwarder::start();
  ASSERT_TRUE(forwarder.ok()) << forwarder.error().message();
  std::atomic<bool> never{false};
  constexpr int kQueries = 4 * static_cast<int>(kForwarderPollers);
  Results results;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kQueries; ++i) {
    ASSERT_TRUE((*forwarder)->reserve(never));
    (*forwarder)->forward(Upstreams{{closed, good.address()}, {}}, query_for(i), results.done_for(i));
  }
  ASSERT_TRUE(results.wait_for(kQueries));
  // Wine's sockets report no refusal (the queries then wait out their limit, as one query of a
  // socket of its own did there).
  if (refusals_are_reported(closed)) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kUdpAnswerTimeoutMs));
  }
  for (int i = 0; i < kQueries; ++i) {
    const base::Result<Bytes>& r = results.by_query.at(i);
    ASSERT_TRUE(r.ok()) << i << ": " << r.error().message();
    EXPECT_EQ(*r, testing::zone_answer(query_for(i))) << i;
  }
}

}  // namespace
}  // namespace selk::guardian::dns
