#include "guardian/common/dns/forwarder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
  (*forwarder)->forward(Upstreams{{*silent->local_address()}, {}}, build_dns_query(1, "example.org", kTypeA),
                        [&called, held](base::Result<Bytes>) { called = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  forwarder->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kUdpAnswerTimeoutMs));
  EXPECT_FALSE(called.load());
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace selk::guardian::dns
