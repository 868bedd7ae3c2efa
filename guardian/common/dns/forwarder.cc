#include "guardian/common/dns/forwarder.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "base/crypto/random.h"
#include "base/timed_out.h"
#include "guardian/common/state/log.h"

namespace selk::guardian::dns {

using base::Error;
using base::Result;
using base::net::SocketAddress;
using base::net::UdpSocket;
using Clock = std::chrono::steady_clock;

// One query's way through its upstreams.
struct Forwarder::Walk {
  Upstreams upstreams;
  Bytes query;
  Done done;
  // The plain upstream to ask next.
  size_t next = 0;
  std::string last_error = "no upstream";
  // The plain upstream asked now, and the exchange with it while its UDP answer is awaited.
  SocketAddress upstream;
  std::optional<PlainExchange> exchange;

  void fail_upstream(const std::string& error) {
    last_error = upstream.to_string() + ": " + error;
    exchange.reset();
  }
};

namespace {

constexpr const char* kBusy = "too many forwards waiting";

}  // namespace

Result<std::unique_ptr<Forwarder>> Forwarder::start(ForwardEnv env, size_t max_in_flight) {
  auto fail = [](const Error& e) { return Error("forwarder: " + e.message()); };
  const SocketAddress loopback{base::net::IpAddress::v4_loopback(), 0};
  auto bell = UdpSocket::bind(loopback);
  if (!bell.ok()) return fail(bell.error());
  auto ringer = UdpSocket::bind(loopback);
  if (!ringer.ok()) return fail(ringer.error());
  auto bell_address = bell->local_address();
  if (!bell_address.ok()) return fail(bell_address.error());
  auto ringer_address = ringer->local_address();
  if (!ringer_address.ok()) return fail(ringer_address.error());
  // Connected both ways, so that nobody else's datagrams reach the bell.
  if (auto s = bell->connect(*ringer_address); !s.ok()) return fail(s.error());
  if (auto s = ringer->connect(*bell_address); !s.ok()) return fail(s.error());
  (void)bell->set_receive_timeout(1);
  std::unique_ptr<Forwarder> forwarder(
      new Forwarder(std::move(env), max_in_flight < 1 ? 1 : max_in_flight, std::move(*bell), std::move(*ringer)));
  forwarder->poller_ = std::thread(
      [f = forwarder.get()] { run_thread_body("resolver forwarder", [f] { f->run_poller(); }); });
  return forwarder;
}

Forwarder::Forwarder(ForwardEnv env, size_t max_in_flight, UdpSocket bell, UdpSocket ringer)
    : env_(std::move(env)), max_in_flight_(max_in_flight), bell_(std::move(bell)), ringer_(std::move(ringer)) {}

Forwarder::~Forwarder() { stop(); }

bool Forwarder::reserve(const std::atomic<bool>& stop) {
  std::unique_lock lock(places_mu_);
  for (;;) {
    if (stop.load() || stopping_.load()) return false;
    if (places_used_ < max_in_flight_) break;
    places_freed_.wait_for(lock, std::chrono::milliseconds(kForwarderPollMs));
  }
  ++places_used_;
  return true;
}

void Forwarder::release() {
  {
    std::lock_guard lock(places_mu_);
    if (places_used_ > 0) --places_used_;
  }
  places_freed_.notify_one();
}

void Forwarder::forward(Upstreams upstreams, Bytes query, Done done) {
  auto walk = std::make_shared<Walk>();
  walk->upstreams = std::move(upstreams);
  walk->query = std::move(query);
  walk->done = std::move(done);
  if (walk->query.size() < 2) {
    finish(walk, Error("short query"));
    return;
  }
  hand_to_poller(std::move(walk));
}

void Forwarder::stop() {
  if (stopping_.exchange(true)) {
    if (poller_.joinable()) poller_.join();
    return;
  }
  {
    std::lock_guard lock(handoff_mu_);
    (void)ringer_.send(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("s"), 1));
  }
  if (poller_.joinable()) poller_.join();
  blocking_.close();
  std::vector<std::thread> pool;
  {
    std::lock_guard lock(pool_mu_);
    pool.swap(pool_);
  }
  for (std::thread& t : pool) t.join();
  // What was in flight goes now, with what its callbacks hold.
  while (blocking_.try_receive()) {
  }
  waiting_.clear();
  std::lock_guard lock(handoff_mu_);
  handed_.clear();
  places_freed_.notify_all();
}

void Forwarder::hand_to_poller(WalkPtr walk) {
  std::lock_guard lock(handoff_mu_);
  handed_.push_back(std::move(walk));
  if (!rung_) {
    rung_ = true;
    const uint8_t byte = 1;
    (void)ringer_.send(std::span<const uint8_t>(&byte, 1));
  }
}

void Forwarder::finish(const WalkPtr& walk, Result<Bytes> result) {
  Done done = std::move(walk->done);
  walk->done = nullptr;
  if (done && !stopping_.load()) done(std::move(result));
  release();
}

bool Forwarder::to_pool(std::function<void()> step) {
  if (blocking_.try_send(std::move(step)) != base::SendResult::kSent) return false;
  std::lock_guard lock(pool_mu_);
  if (idle_ == 0 && pool_.size() < kBlockingThreads && !stopping_.load())
    pool_.emplace_back([this] { run_thread_body("resolver forwarding pool", [this] { run_blocking(); }); });
  return true;
}

void Forwarder::run_blocking() {
  while (!stopping_.load()) {
    {
      std::lock_guard lock(pool_mu_);
      ++idle_;
    }
    auto step = blocking_.receive_for(std::chrono::milliseconds(kForwarderPollMs));
    {
      std::lock_guard lock(pool_mu_);
      --idle_;
    }
    if (step && !stopping_.load()) (*step)();
  }
}

void Forwarder::advance(WalkPtr walk) {
  const std::vector<SocketAddress>& plain = walk->upstreams.plain;
  while (walk->next < plain.size()) {
    walk->upstream = plain[walk->next++];
    base::Result<uint16_t> id = env_.fresh_id ? base::Result<uint16_t>(env_.fresh_id()) : base::random_u16();
    if (!id.ok()) {
      walk->fail_upstream(id.error().message());
      continue;
    }
    auto exchange = send_plain(walk->upstream, walk->query, *id);
    if (!exchange.ok()) {
      walk->fail_upstream(exchange.error().message());
      continue;
    }
    // The poll says when a datagram is there; the receive itself must never wait.
    (void)exchange->socket.set_receive_timeout(1);
    walk->exchange.emplace(std::move(*exchange));
    waiting_.push_back(std::move(walk));
    return;
  }
  if (walk->upstreams.doh.empty()) {
    finish(walk, Error(walk->last_error));
    return;
  }
  bool queued = to_pool([this, walk] {
    for (const std::string& url : walk->upstreams.doh) {
      if (stopping_.load()) return;
      auto answer = ask_doh(url, walk->query, env_);
      if (answer.ok()) {
        finish(walk, with_client_id(std::move(*answer), walk->query));
        return;
      }
      walk->last_error = url + ": " + answer.error().message();
    }
    finish(walk, Error(walk->last_error));
  });
  if (!queued) finish(walk, Error(walk->upstreams.doh.front() + ": " + kBusy));
}

void Forwarder::take_answer(WalkPtr walk, Bytes answer) {
  if (!needs_tcp_retry(answer)) {
    finish(walk, with_client_id(std::move(answer), walk->query));
    return;
  }
  bool queued = to_pool([this, walk] {
    auto answer = ask_over_tcp(walk->upstream, walk->exchange->sent);
    if (answer.ok()) {
      finish(walk, with_client_id(std::move(*answer), walk->query));
      return;
    }
    walk->fail_upstream(answer.error().message());
    hand_to_poller(walk);
  });
  if (!queued) {
    walk->fail_upstream(kBusy);
    advance(std::move(walk));
  }
}

void Forwarder::run_poller() {
  // Room for any datagram, as in forward_query: a long one is seen whole and asked again over TCP.
  Bytes buffer(kMaxUdpDatagram);
  std::vector<UdpSocket*> polled;
  while (!stopping_.load()) {
    std::vector<WalkPtr> handed;
    {
      std::lock_guard lock(handoff_mu_);
      handed.swap(handed_);
      rung_ = false;
    }
    // A walk handed over is new (its first upstream is asked) or back from a failed TCP retry
    // (the next one is).
    for (WalkPtr& walk : handed) advance(std::move(walk));

    auto now = Clock::now();
    int64_t wait_ms = kForwarderPollMs;
    polled.clear();
    polled.push_back(&bell_);
    for (const WalkPtr& walk : waiting_) {
      polled.push_back(&walk->exchange->socket);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(walk->exchange->deadline - now).count();
      // Rounded up, so that a wait with less than a millisecond left does not spin.
      wait_ms = std::min<int64_t>(wait_ms, std::max<int64_t>(left + 1, 0));
    }
    auto ready = base::net::wait_any_readable(polled, wait_ms);
    if (!ready.ok()) {
      // Nothing here can mend a failing poll; the deadlines below still end every wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ready = std::vector<size_t>{};
    }
    if (stopping_.load()) return;

    std::vector<WalkPtr> current;
    current.swap(waiting_);
    auto next_ready = ready->begin();
    if (next_ready != ready->end() && *next_ready == 0) {
      uint8_t byte = 0;
      (void)bell_.receive(std::span<uint8_t>(&byte, 1));
      ++next_ready;
    }
    now = Clock::now();
    for (size_t i = 0; i < current.size(); ++i) {
      WalkPtr& walk = current[i];
      const bool is_ready = next_ready != ready->end() && *next_ready == i + 1;
      if (is_ready) {
        ++next_ready;
        auto n = walk->exchange->socket.receive(buffer);
        if (!n.ok()) {
          if (!base::is_timed_out(n.error())) {
            walk->fail_upstream(n.error().message());
            advance(std::move(walk));
            continue;
          }
        } else if (answers_exchange(*walk->exchange, ByteView(buffer.data(), *n))) {
          take_answer(std::move(walk), Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n)));
          continue;
        }
        // Anything else is no answer: the wait goes on.
      }
      if (now >= walk->exchange->deadline) {
        walk->fail_upstream("receive: timed out");
        advance(std::move(walk));
        continue;
      }
      waiting_.push_back(std::move(walk));
    }
  }
}

}  // namespace selk::guardian::dns
