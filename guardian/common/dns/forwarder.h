// Forwarding for many queries at once: the loopback resolver's UDP workers hand each query that
// goes upstream to one `Forwarder` and go back to their queue, so that names whose upstreams never
// answer cost a socket each while they wait, never a worker.
//
// Each query walks its upstreams exactly as `forward_query` (upstreams.h) does, with the same time
// limits, answer checks and error texts: one plain upstream after another over UDP (1,500 ms each,
// a fresh id per upstream), a TCP retry for a truncated or long answer, then the DNS-over-HTTPS
// endpoints. The UDP waits of every query are served together by one thread that polls their
// sockets; the TCP retries and the DNS-over-HTTPS exchanges, which block, run on a small pool of
// threads started as needed (at most `kBlockingThreads`). A query whose TCP retry or DNS-over-HTTPS
// step finds `kBlockingBacklog` steps already waiting for that pool fails that step with "too
// many forwards waiting" (a TCP retry then moves on to the next plain upstream), so that dead names
// cannot pile up behind the pool without bound.
//
// At most `max_in_flight` queries are forwarded at once; a worker reserves its place before it takes
// a job from its queue, so that while every place is taken the queue's own bound and age rule
// apply as before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/channel.h"
#include "base/net/socket.h"
#include "base/result.h"
#include "guardian/common/dns/upstreams.h"

namespace selk::guardian::dns {

inline constexpr size_t kMaxForwardsInFlight = 512;
inline constexpr size_t kBlockingThreads = 32;
inline constexpr size_t kBlockingBacklog = 64;
// The longest the polling thread sleeps without looking at new work or its stop flag.
inline constexpr int64_t kForwarderPollMs = 100;

class Forwarder {
 public:
  // Called once with what `forward_query` would have returned for the query, on one of the
  // forwarder's threads; it must not block for long (it answers a client and returns).
  using Done = std::function<void(base::Result<Bytes>)>;

  // Errors: the loopback sockets of its wake-up signal could not be made ("forwarder: {error}").
  static base::Result<std::unique_ptr<Forwarder>> start(ForwardEnv env = {},
                                                       size_t max_in_flight = kMaxForwardsInFlight);
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;
  // stop().
  ~Forwarder();

  // Waits for a free place and takes it (true); false once `stop` or the forwarder's own stop is
  // seen (checked every kForwarderPollMs). Any thread.
  bool reserve(const std::atomic<bool>& stop);
  // Gives back a place taken with `reserve` and not used for `forward`. Any thread.
  void release();
  // Forwards `query` on a place taken with `reserve`; the place is free again once `done` has run.
  // A query under 2 bytes fails at once with "short query" (its `done` then runs on the calling
  // thread), an empty record with "no upstream", as in `forward_query`. Any thread.
  void forward(Upstreams upstreams, Bytes query, Done done);

  // Ends the threads: the polling thread at once, the pool threads when their current step ends
  // (within 4 s). Queries still in flight are dropped without their `done`. Idempotent; not from a
  // `done` callback.
  void stop();

 private:
  struct Walk;
  using WalkPtr = std::shared_ptr<Walk>;

  Forwarder(ForwardEnv env, size_t max_in_flight, base::net::UdpSocket bell, base::net::UdpSocket ringer);

  void run_poller();
  void run_blocking();
  // Starts the walk's next step: the next plain upstream, else the DNS-over-HTTPS endpoints, else
  // its last error. Polling thread only.
  void advance(WalkPtr walk);
  // Hands a step that blocks to the pool; false when its backlog is full.
  bool to_pool(std::function<void()> step);
  void finish(const WalkPtr& walk, base::Result<Bytes> result);
  // Gives a walk (new, or back from the pool) to the polling thread and wakes it.
  void hand_to_poller(WalkPtr walk);
  // Takes the walk back when its answer needs the TCP retry (on the pool), or advances it.
  void take_answer(WalkPtr walk, Bytes answer);

  const ForwardEnv env_;
  const size_t max_in_flight_;
  std::atomic<bool> stopping_{false};

  std::mutex places_mu_;  // guards places_used_ (std::mutex)
  std::condition_variable places_freed_;
  size_t places_used_ = 0;

  // The wake-up signal: `ringer_` sends one byte to `bell_`, which the polling thread also waits on.
  base::net::UdpSocket bell_;
  std::mutex handoff_mu_;  // guards handed_, rung_ and the use of ringer_ (std::mutex)
  base::net::UdpSocket ringer_;
  std::vector<WalkPtr> handed_;
  bool rung_ = false;

  // Walks waiting on a UDP answer; the polling thread's alone.
  std::vector<WalkPtr> waiting_;

  base::Channel<std::function<void()>> blocking_{kBlockingBacklog};
  std::mutex pool_mu_;  // guards pool_ and idle_ (std::mutex)
  std::vector<std::thread> pool_;
  size_t idle_ = 0;

  std::thread poller_;
};

}  // namespace selk::guardian::dns
