// Forwarding for many queries at once: the loopback resolver's UDP workers hand each query that
// goes upstream to one `Forwarder` and go back to their queue, so that names whose upstreams never
// answer cost a place while they wait, never a worker.
//
// Each query walks its upstreams exactly as `forward_query` (upstreams.h) does, with the same time
// limits, answer checks and error texts: one plain upstream after another over UDP (1,500 ms each,
// a fresh random id per upstream), a TCP retry for a truncated or long answer, then the
// DNS-over-HTTPS endpoints.
//
// The UDP side is spread over `kForwarderPollers` pollers, each query given to one of them in
// turn. A poller keeps one socket per upstream connected to it and sends many queries through it,
// each under an id drawn afresh and unused among the queries that socket still waits for; a socket
// carries at most `kQueriesPerSocket` queries and takes new ones for at most `kSocketTakesNewMs`,
// then a fresh socket (on a new source port) takes its place and the old one closes once nothing
// waits on it, so that an answer forged from off the path must still guess the port as well as the
// id. The thread that forwards sends the query itself; the poller's thread waits on all of its
// sockets at once, reads what arrived, hands each answer to the query whose id and question it
// carries, ends the waits that ran out and answers the clients (the `Done` callbacks). A receive
// error on a socket (an ICMP refusal) fails every query waiting on it, as it failed the one query
// of a socket of its own before.
//
// The TCP retries and the DNS-over-HTTPS exchanges, which block, run on a small pool of threads
// started as needed (at most `kBlockingThreads`). A query whose TCP retry or DNS-over-HTTPS step
// finds `kBlockingBacklog` steps already waiting for that pool fails that step with "too many
// forwards waiting" (a TCP retry then moves on to the next plain upstream), so that dead names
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
#include "base/mutex.h"
#include "base/net/socket.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "guardian/common/dns/upstreams.h"

namespace selk::guardian::dns {

inline constexpr size_t kMaxForwardsInFlight = 512;
inline constexpr size_t kBlockingThreads = 32;
inline constexpr size_t kBlockingBacklog = 64;
// The longest a poller sleeps without looking at its deadlines, its sockets' ages or its stop flag.
inline constexpr int64_t kForwarderPollMs = 100;
inline constexpr size_t kForwarderPollers = 4;
inline constexpr size_t kQueriesPerSocket = 32;
inline constexpr int64_t kSocketTakesNewMs = 1'000;

class Forwarder {
 public:
  // Called once with what `forward_query` would have returned for the query, on the thread that
  // learnt it (a poller, a pool thread, or the caller of `forward` when no upstream could even be
  // asked); it must not block for long (it answers a client and returns).
  using Done = std::function<void(base::Result<Bytes>)>;

  // Errors: the loopback sockets of a poller's wake-up signal could not be made ("forwarder: {error}").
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
  // The first plain upstream is asked on the calling thread (a send, which does not wait for the
  // answer). A query under 2 bytes fails at once with "short query" (its `done` then runs on the
  // calling thread), an empty record with "no upstream", as in `forward_query`. Any thread.
  void forward(Upstreams upstreams, Bytes query, Done done);

  // Ends the threads: the pollers at once, the pool threads when their current step ends (within
  // 4 s). Queries still in flight are dropped without their `done`. Idempotent; not from a `done`
  // callback.
  void stop();

 private:
  struct Walk;
  struct Waiting;
  struct Outlet;
  struct Poller;
  using WalkPtr = std::shared_ptr<Walk>;

  Forwarder(ForwardEnv env, size_t max_in_flight);

  void run_poller(Poller& poller);
  void run_blocking();
  // Starts the walk's next step: the next plain upstream, else the DNS-over-HTTPS endpoints, else
  // its last error. Any thread that holds the walk.
  void advance(WalkPtr walk);
  // Sends the walk's query to its current upstream through its poller; true when the walk now
  // waits there (or was already taken from there by another thread), false with the walk's error
  // set when the send failed.
  bool send_upstream(const WalkPtr& walk);
  // Takes every query waiting on a socket that failed, which takes no new ones after. Any thread.
  static std::vector<Waiting> fail_outlet(Poller& poller, Outlet& outlet);
  // Hands a step that blocks to the pool; false when its backlog is full.
  bool to_pool(std::function<void()> step);
  void finish(const WalkPtr& walk, base::Result<Bytes> result);
  // Takes the walk's accepted UDP answer: the TCP retry (on the pool) when it needs one, else done.
  void take_answer(WalkPtr walk, Bytes answer);

  const ForwardEnv env_;
  const size_t max_in_flight_;
  std::atomic<bool> stopping_{false};

  // Taken and given back without a lock while places are free (every query of every worker
  // passes here); a reserve that finds none waits on places_freed_ as one of `place_waiters_`.
  std::atomic<size_t> places_used_{0};
  std::atomic<size_t> place_waiters_{0};
  base::Mutex places_mu_;  // for places_freed_
  std::condition_variable places_freed_;

  std::vector<std::unique_ptr<Poller>> pollers_;
  std::atomic<size_t> next_poller_{0};

  base::Channel<std::function<void()>> blocking_{kBlockingBacklog};
  base::Mutex pool_mu_;
  std::vector<std::thread> pool_ GUARDED_BY(pool_mu_);
  size_t idle_ GUARDED_BY(pool_mu_) = 0;
};

}  // namespace selk::guardian::dns
