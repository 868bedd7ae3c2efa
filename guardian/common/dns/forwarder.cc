#include "guardian/common/dns/forwarder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "base/crypto/random.h"
#include "base/mutex.h"
#include "base/timed_out.h"
#include "guardian/common/state/log.h"

namespace selk::guardian::dns {

using base::Error;
using base::Result;
using base::net::SocketAddress;
using base::net::UdpSocket;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kBusy = "too many forwards waiting";
// Fresh ids drawn for one query before its socket is given up for a new one (whose ids are all free).
constexpr int kIdDraws = 8;
// Datagrams read from one socket per wake-up, so that one busy upstream cannot hold up the others.
constexpr int kReadsPerWake = 64;

}  // namespace

// One query's way through its upstreams.
struct Forwarder::Walk {
  Upstreams upstreams;
  Bytes query;
  Done done;
  Poller* poller = nullptr;
  // The plain upstream to ask next.
  size_t next = 0;
  std::string last_error = "no upstream";
  // The plain upstream asked now, and the query as sent to it (with its fresh id).
  SocketAddress upstream;
  Bytes sent;

  void fail_upstream(const std::string& error) { last_error = upstream.to_string() + ": " + error; }
};

// A query waiting on a socket for the answer to its id, until its deadline.
struct Forwarder::Waiting {
  uint16_t id;
  WalkPtr walk;
  Clock::time_point deadline;
};

// One socket of a poller, connected to one upstream, and the queries waiting for its answers.
struct Forwarder::Outlet {
  SocketAddress upstream;
  // Shared with a thread that is sending through it, so that it stays open for that send.
  std::shared_ptr<UdpSocket> socket;
  Clock::time_point opened;
  size_t carried = 0;
  bool takes_new = true;
  // In the order they were sent, which is the order their waits end.
  std::vector<Waiting> waiting;

  bool id_in_use(uint16_t id) const {
    return std::any_of(waiting.begin(), waiting.end(), [id](const Waiting& w) { return w.id == id; });
  }
};

struct Forwarder::Poller {
  // The wake-up signal: `ringer` sends one byte to `bell`, which the poller also waits on.
  UdpSocket bell;
  base::Mutex mu;
  UdpSocket ringer GUARDED_BY(mu);
  bool rung GUARDED_BY(mu) = false;
  // Every open socket, in the order they were opened; only the poller's thread removes one.
  std::vector<std::shared_ptr<Outlet>> outlets GUARDED_BY(mu);
  bool outlets_changed GUARDED_BY(mu) = true;
  // Random bytes for fresh ids, drawn from the system a block at a time.
  std::array<uint8_t, 256> random GUARDED_BY(mu){};
  size_t random_used GUARDED_BY(mu) = random.size();

  std::thread thread;

  Poller(UdpSocket b, UdpSocket r) : bell(std::move(b)), ringer(std::move(r)) {}

  void ring() REQUIRES(mu) {
    if (rung) return;
    rung = true;
    const uint8_t byte = 1;
    (void)ringer.send(std::span<const uint8_t>(&byte, 1));
  }

  // Takes the waiting query `id` of `walk` off `outlet`; null when another thread took it first.
  // Holding mu.
  static WalkPtr take(Outlet& outlet, uint16_t id, const Walk* walk) {
    for (auto it = outlet.waiting.begin(); it != outlet.waiting.end(); ++it) {
      if (it->id == id && it->walk.get() == walk) {
        WalkPtr taken = std::move(it->walk);
        outlet.waiting.erase(it);
        return taken;
      }
    }
    return nullptr;
  }
};

namespace {

Result<std::pair<UdpSocket, UdpSocket>> make_bell() {
  const SocketAddress loopback{base::net::IpAddress::v4_loopback(), 0};
  SELK_ASSIGN_OR_RETURN(UdpSocket bell, UdpSocket::bind(loopback));
  SELK_ASSIGN_OR_RETURN(UdpSocket ringer, UdpSocket::bind(loopback));
  SELK_ASSIGN_OR_RETURN(SocketAddress bell_address, bell.local_address());
  SELK_ASSIGN_OR_RETURN(SocketAddress ringer_address, ringer.local_address());
  // Connected both ways, so that nobody else's datagrams reach the bell.
  SELK_TRY(bell.connect(ringer_address));
  SELK_TRY(ringer.connect(bell_address));
  SELK_TRY(bell.set_nonblocking());
  return std::make_pair(std::move(bell), std::move(ringer));
}

Result<std::shared_ptr<UdpSocket>> open_upstream_socket(const SocketAddress& upstream) {
  SocketAddress any{upstream.ip.is_v6() ? base::net::IpAddress::v6_unspecified() : base::net::IpAddress(), 0,
                    0, 0};
  SELK_ASSIGN_OR_RETURN(UdpSocket socket, UdpSocket::bind(any));
  SELK_TRY(socket.connect(upstream));
  // The poll says when datagrams are there; reading them must never wait.
  SELK_TRY(socket.set_nonblocking());
  return std::make_shared<UdpSocket>(std::move(socket));
}

void set_id(Bytes& message, uint16_t id) {
  message[0] = static_cast<uint8_t>(id >> 8);
  message[1] = static_cast<uint8_t>(id & 0xff);
}

}  // namespace

Result<std::unique_ptr<Forwarder>> Forwarder::start(ForwardEnv env, size_t max_in_flight) {
  std::unique_ptr<Forwarder> forwarder(new Forwarder(std::move(env), max_in_flight < 1 ? 1 : max_in_flight));
  for (size_t i = 0; i < kForwarderPollers; ++i) {
    auto bell = make_bell();
    if (!bell.ok()) return Error("forwarder: " + bell.error().message());
    forwarder->pollers_.push_back(std::make_unique<Poller>(std::move(bell->first), std::move(bell->second)));
  }
  for (auto& poller : forwarder->pollers_) {
    poller->thread = std::thread([f = forwarder.get(), p = poller.get()] {
      run_thread_body("resolver forwarder", [f, p] { f->run_poller(*p); });
    });
  }
  return forwarder;
}

Forwarder::Forwarder(ForwardEnv env, size_t max_in_flight)
    : env_(std::move(env)), max_in_flight_(max_in_flight) {}

Forwarder::~Forwarder() { stop(); }

bool Forwarder::reserve(const std::atomic<bool>& stop) {
  auto take_place = [this] {
    size_t used = places_used_.load();
    while (used < max_in_flight_) {
      if (places_used_.compare_exchange_weak(used, used + 1)) return true;
    }
    return false;
  };
  if (stop.load() || stopping_.load()) return false;
  if (take_place()) return true;
  base::MutexLock lock(places_mu_);
  place_waiters_.fetch_add(1);
  for (;;) {
    if (stop.load() || stopping_.load()) break;
    if (take_place()) {
      place_waiters_.fetch_sub(1);
      return true;
    }
    lock.wait_for(places_freed_, std::chrono::milliseconds(kForwarderPollMs),
                  [&] { return stop.load() || stopping_.load() || places_used_.load() < max_in_flight_; });
  }
  place_waiters_.fetch_sub(1);
  return false;
}

void Forwarder::release() {
  size_t used = places_used_.load();
  while (used > 0 && !places_used_.compare_exchange_weak(used, used - 1)) {
  }
  // A waiter counts itself before it looks for a place, so that either it sees this one free or
  // this sees it waiting (both sides sequentially consistent).
  if (place_waiters_.load() == 0) return;
  { base::MutexLock lock(places_mu_); }
  places_freed_.notify_one();
}

void Forwarder::forward(Upstreams upstreams, Bytes query, Done done) {
  auto walk = std::make_shared<Walk>();
  walk->upstreams = std::move(upstreams);
  walk->query = std::move(query);
  walk->done = std::move(done);
  walk->poller = pollers_[next_poller_.fetch_add(1, std::memory_order_relaxed) % pollers_.size()].get();
  if (walk->query.size() < 2) {
    finish(walk, Error("short query"));
    return;
  }
  advance(std::move(walk));
}

void Forwarder::stop() {
  if (stopping_.exchange(true)) {
    for (auto& poller : pollers_) {
      if (poller->thread.joinable()) poller->thread.join();
    }
    return;
  }
  for (auto& poller : pollers_) {
    base::MutexLock lock(poller->mu);
    poller->ring();
  }
  for (auto& poller : pollers_) {
    if (poller->thread.joinable()) poller->thread.join();
  }
  blocking_.close();
  std::vector<std::thread> pool;
  {
    base::MutexLock lock(pool_mu_);
    pool.swap(pool_);
  }
  for (std::thread& t : pool) t.join();
  // What was in flight goes now, with what its callbacks hold.
  while (blocking_.try_receive()) {
  }
  for (auto& poller : pollers_) {
    base::MutexLock lock(poller->mu);
    poller->outlets.clear();
  }
  places_freed_.notify_all();
}

void Forwarder::finish(const WalkPtr& walk, Result<Bytes> result) {
  Done done = std::move(walk->done);
  walk->done = nullptr;
  if (done && !stopping_.load()) done(std::move(result));
  release();
}

bool Forwarder::to_pool(std::function<void()> step) {
  if (blocking_.try_send(std::move(step)) != base::SendResult::kSent) return false;
  base::MutexLock lock(pool_mu_);
  if (idle_ == 0 && pool_.size() < kBlockingThreads && !stopping_.load())
    pool_.emplace_back([this] { run_thread_body("resolver forwarding pool", [this] { run_blocking(); }); });
  return true;
}

void Forwarder::run_blocking() {
  while (!stopping_.load()) {
    {
      base::MutexLock lock(pool_mu_);
      ++idle_;
    }
    auto step = blocking_.receive_for(std::chrono::milliseconds(kForwarderPollMs));
    {
      base::MutexLock lock(pool_mu_);
      --idle_;
    }
    if (step && !stopping_.load()) (*step)();
  }
}

std::vector<Forwarder::Waiting> Forwarder::fail_outlet(Poller& poller, Outlet& outlet) {
  std::vector<Waiting> failed;
  base::MutexLock lock(poller.mu);
  outlet.takes_new = false;
  failed.swap(outlet.waiting);
  return failed;
}

bool Forwarder::send_upstream(const WalkPtr& walk) {
  Poller& p = *walk->poller;
  Bytes sent = walk->query;
  std::shared_ptr<Outlet> outlet;
  std::shared_ptr<UdpSocket> socket;
  uint16_t id = 0;
  {
    base::MutexLock lock(p.mu);
    const auto now = Clock::now();
    // A random source that fails leaves the id undrawn: this upstream is counted as failed.
    std::optional<base::Error> random_failed;
    auto draw = [&]() REQUIRES(p.mu) -> uint16_t {
      if (env_.fresh_id) return env_.fresh_id();
      if (p.random_used + 2 > p.random.size()) {
        if (base::Status filled = base::fill_random(p.random); !filled.ok()) {
          random_failed = filled.error();
          return 0;
        }
        p.random_used = 0;
      }
      const uint16_t drawn =
          static_cast<uint16_t>((p.random[p.random_used] << 8) | p.random[p.random_used + 1]);
      p.random_used += 2;
      return drawn;
    };
    // The socket of this upstream that takes new queries, if any.
    for (auto it = p.outlets.rbegin(); it != p.outlets.rend(); ++it) {
      Outlet& o = **it;
      if (o.takes_new && now - o.opened >= std::chrono::milliseconds(kSocketTakesNewMs)) o.takes_new = false;
      if (o.takes_new && o.upstream == walk->upstream) {
        outlet = *it;
        break;
      }
    }
    bool fresh = false;
    if (outlet) {
      id = draw();
      for (int i = 1; outlet->id_in_use(id) && i < kIdDraws; ++i) id = draw();
      if (outlet->id_in_use(id)) {
        outlet->takes_new = false;
        outlet.reset();
      }
    }
    if (random_failed) {
      walk->fail_upstream(random_failed->message());
      return false;
    }
    if (!outlet) {
      auto opened = open_upstream_socket(walk->upstream);
      if (!opened.ok()) {
        walk->fail_upstream(opened.error().message());
        return false;
      }
      outlet = std::make_shared<Outlet>();
      outlet->upstream = walk->upstream;
      outlet->socket = std::move(*opened);
      outlet->opened = now;
      p.outlets.push_back(outlet);
      p.outlets_changed = true;
      fresh = true;
      id = draw();
    }
    if (random_failed) {
      walk->fail_upstream(random_failed->message());
      return false;
    }
    set_id(sent, id);
    walk->sent = sent;
    outlet->waiting.push_back({id, walk, now + std::chrono::milliseconds(kUdpAnswerTimeoutMs)});
    if (++outlet->carried >= kQueriesPerSocket) outlet->takes_new = false;
    socket = outlet->socket;
    // The poller waits on the sockets it knows; a new one must reach its list first.
    if (fresh) p.ring();
  }
  auto s = socket->send(sent);
  // A full send buffer is a datagram lost on the way: the query waits out its limit as for any loss.
  if (s.ok() || base::is_timed_out(s.error())) return true;
  // The error is the socket's (often an earlier query's ICMP refusal, reported to this send and so
  // never to a receive): every query waiting on it fails this upstream. When another thread has
  // already failed them, this query included, that thread holds the walk now.
  bool mine = false;
  for (Waiting& w : fail_outlet(p, *outlet)) {
    w.walk->fail_upstream(s.error().message());
    if (w.walk == walk) {
      mine = true;
      continue;
    }
    advance(std::move(w.walk));
  }
  return !mine;
}

void Forwarder::advance(WalkPtr walk) {
  const std::vector<SocketAddress>& plain = walk->upstreams.plain;
  while (walk->next < plain.size()) {
    walk->upstream = plain[walk->next++];
    if (send_upstream(walk)) return;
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
    auto answer = ask_over_tcp(walk->upstream, walk->sent);
    if (answer.ok()) {
      finish(walk, with_client_id(std::move(*answer), walk->query));
      return;
    }
    walk->fail_upstream(answer.error().message());
    advance(walk);
  });
  if (!queued) {
    walk->fail_upstream(kBusy);
    advance(std::move(walk));
  }
}

void Forwarder::run_poller(Poller& p) {
  // Room for any datagram, as in forward_query: a long one is seen whole and asked again over TCP.
  Bytes buffer(kMaxUdpDatagram);
  std::vector<std::shared_ptr<Outlet>> polled_outlets;
  std::vector<UdpSocket*> polled;
  std::vector<WalkPtr> expired;
  while (!stopping_.load()) {
    int64_t wait_ms = kForwarderPollMs;
    {
      base::MutexLock lock(p.mu);
      p.rung = false;
      const auto now = Clock::now();
      // A socket that takes no new queries closes once nothing waits on it.
      std::erase_if(p.outlets, [&](const std::shared_ptr<Outlet>& o) REQUIRES(p.mu) {
        if (o->takes_new && now - o->opened >= std::chrono::milliseconds(kSocketTakesNewMs))
          o->takes_new = false;
        if (o->takes_new || !o->waiting.empty()) return false;
        p.outlets_changed = true;
        return true;
      });
      for (const auto& o : p.outlets) {
        if (o->waiting.empty()) continue;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(o->waiting.front().deadline - now).count();
        // Rounded up, so that a wait with less than a millisecond left does not spin.
        wait_ms = std::min<int64_t>(wait_ms, std::max<int64_t>(left + 1, 0));
      }
      if (p.outlets_changed) {
        p.outlets_changed = false;
        polled_outlets = p.outlets;
        polled.assign(1, &p.bell);
        for (const auto& o : polled_outlets) polled.push_back(o->socket.get());
      }
    }
    auto ready = base::net::wait_any_readable(polled, wait_ms);
    if (!ready.ok()) {
      // Nothing here can mend a failing poll; the deadlines below still end every wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ready = std::vector<size_t>{};
    }
    if (stopping_.load()) return;

    for (size_t at : *ready) {
      if (at == 0) {
        uint8_t byte = 0;
        while (p.bell.receive(std::span<uint8_t>(&byte, 1)).ok()) {
        }
        continue;
      }
      Outlet& outlet = *polled_outlets[at - 1];
      for (int reads = 0; reads < kReadsPerWake; ++reads) {
        auto n = outlet.socket->receive(buffer);
        if (!n.ok()) {
          if (base::is_timed_out(n.error())) break;
          // An ICMP refusal on the socket: every query waiting on it fails this upstream, as
          // the query of a socket of its own did.
          for (Waiting& w : fail_outlet(p, outlet)) {
            w.walk->fail_upstream(n.error().message());
            advance(std::move(w.walk));
          }
          break;
        }
        const ByteView datagram(buffer.data(), *n);
        if (datagram.size() < 2) continue;
        const uint16_t id = static_cast<uint16_t>((datagram[0] << 8) | datagram[1]);
        WalkPtr answered;
        {
          base::MutexLock lock(p.mu);
          for (const Waiting& w : outlet.waiting) {
            // Anything but the answer to a waiting id and its question (a late answer to an
            // earlier query, a spoof, a stray packet) is no answer.
            if (w.id == id && is_answer_to(datagram, w.walk->sent)) {
              answered = Poller::take(outlet, id, w.walk.get());
              break;
            }
          }
        }
        if (answered) take_answer(std::move(answered), Bytes(datagram.begin(), datagram.end()));
      }
    }

    const auto now = Clock::now();
    {
      base::MutexLock lock(p.mu);
      for (const auto& o : p.outlets) {
        auto& waiting = o->waiting;
        auto end = std::find_if(waiting.begin(), waiting.end(),
                                [now](const Waiting& w) { return w.deadline > now; });
        for (auto it = waiting.begin(); it != end; ++it) expired.push_back(std::move(it->walk));
        waiting.erase(waiting.begin(), end);
      }
    }
    for (WalkPtr& walk : expired) {
      walk->fail_upstream("receive: timed out");
      advance(std::move(walk));
    }
    expired.clear();
  }
}

}  // namespace selk::guardian::dns
