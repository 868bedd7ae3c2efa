// The loopback resolver's answer time for valid names while names that never answer keep
// arriving: a fake upstream on loopback answers every name at once except those under
// "dead.example", which it drops. One client asks a valid name 50 times a second and waits for each
// answer (at most 1 s); in the second half of the run another client sends 50 dead names a
// second, never read, so that about 75 of them always wait out their 1.5 s limit upstream.
//
// The anchor is the first half of the same run: the same valid queries with no dead name. Counters
// are microseconds and the loaded half against the anchor (`median_ratio`, `p99_ratio`);
// `unanswered` counts valid queries that got no answer within 1 s in the loaded half
// (`anchor_unanswered` in the anchor; each counts as 1 s in the figures), `dead_failed` the queries
// counted failed by the end (the dead names that gave up). Each half lasts BENCH_SECONDS (default
// 6); where dead names starve the workers, each valid query of the loaded half takes its full 1 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "guardian/common/dns/resolver.h"
#include "guardian/testing/fake_upstream.h"

namespace {

namespace dns = selk::guardian::dns;
using selk::base::net::IpAddress;
using selk::base::net::SocketAddress;
using selk::base::net::UdpSocket;
using Clock = std::chrono::steady_clock;

constexpr int kValidPerSecond = 50;
constexpr int kDeadPerSecond = 50;

struct Latencies {
  std::vector<double> micros;
  int unanswered = 0;

  double at(double fraction) const {
    if (micros.empty()) return 0;
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1,
                           static_cast<size_t>(fraction * static_cast<double>(sorted.size())))];
  }
};

// Valid names at kValidPerSecond for `seconds`, each answer awaited.
Latencies ask_valid_names(const SocketAddress& resolver, int seconds, uint16_t& next_id) {
  Latencies out;
  auto client = UdpSocket::bind({IpAddress::v4_loopback(), 0});
  if (!client.ok() || !client->set_receive_timeout(1000).ok()) return out;
  dns::Bytes buffer(4096);
  const auto period = std::chrono::microseconds(1'000'000 / kValidPerSecond);
  auto due = Clock::now();
  for (int i = 0; i < seconds * kValidPerSecond; ++i) {
    std::this_thread::sleep_until(due);
    due += period;
    const uint16_t id = next_id++;
    dns::Bytes query = dns::build_dns_query(id, "valid" + std::to_string(id) + ".example", dns::kTypeA);
    const auto sent = Clock::now();
    if (!client->send_to(query, resolver).ok()) {
      ++out.unanswered;
      out.micros.push_back(1'000'000);
      continue;
    }
    bool answered = false;
    for (;;) {
      auto n = client->receive(buffer);
      if (!n.ok()) break;
      // A late answer to an earlier query is skipped.
      if (*n >= 2 && buffer[0] == static_cast<uint8_t>(id >> 8) && buffer[1] == static_cast<uint8_t>(id)) {
        answered = true;
        break;
      }
    }
    if (!answered) {
      // Counted at the client's limit, so that a starved half shows in its figures too.
      ++out.unanswered;
      out.micros.push_back(1'000'000);
      continue;
    }
    out.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  return out;
}

void BM_ValidNamesWhileDeadNamesArrive(benchmark::State& state) {
  const char* env_seconds = std::getenv("BENCH_SECONDS");
  const int seconds = env_seconds ? std::max(1, std::atoi(env_seconds)) : 6;
  dns::testing::FakeUpstream upstream(dns::testing::zone_without_dead_names);
  if (!upstream.ok()) {
    state.SkipWithError("the fake upstream could not start");
    return;
  }
  auto shared = dns::new_resolver_state({}, dns::Upstreams{{upstream.address()}, {}});
  auto handle = dns::start_resolver({{IpAddress::v4_loopback(), 0}}, shared);
  if (!handle.ok()) {
    state.SkipWithError(handle.error().message().c_str());
    return;
  }
  const SocketAddress resolver = handle->addresses()[0];
  uint16_t next_id = 1;
  Latencies anchor;
  Latencies loaded;
  for (auto _ : state) {
    anchor = ask_valid_names(resolver, seconds, next_id);

    std::atomic<bool> done{false};
    std::thread dead_sender([&] {
      auto client = UdpSocket::bind({IpAddress::v4_loopback(), 0});
      if (!client.ok()) return;
      const auto period = std::chrono::microseconds(1'000'000 / kDeadPerSecond);
      auto due = Clock::now();
      for (uint16_t id = 0; !done.load(); ++id) {
        std::this_thread::sleep_until(due);
        due += period;
        dns::Bytes query =
            dns::build_dns_query(id, "host" + std::to_string(id) + ".dead.example", dns::kTypeA);
        (void)client->send_to(query, resolver);
      }
    });
    // The dead names fill their 1.5 s limit before the valid ones are timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * dns::kUdpAnswerTimeoutMs));
    loaded = ask_valid_names(resolver, seconds, next_id);
    done = true;
    dead_sender.join();
  }
  state.counters["anchor_median_us"] = anchor.at(0.5);
  state.counters["anchor_p99_us"] = anchor.at(0.99);
  state.counters["loaded_median_us"] = loaded.at(0.5);
  state.counters["loaded_p99_us"] = loaded.at(0.99);
  state.counters["median_ratio"] = anchor.at(0.5) > 0 ? loaded.at(0.5) / anchor.at(0.5) : 0;
  state.counters["p99_ratio"] = anchor.at(0.99) > 0 ? loaded.at(0.99) / anchor.at(0.99) : 0;
  state.counters["anchor_unanswered"] = anchor.unanswered;
  state.counters["unanswered"] = loaded.unanswered;
  state.counters["dead_failed"] = static_cast<double>(shared.stats->failed.load());
}
BENCHMARK(BM_ValidNamesWhileDeadNamesArrive)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
