// The guardian's loopback resolver: the UDP and TCP sockets on the listen addresses, the threads that
// serve them, and the shared cells through which the rest of the guardian steers it.
//
// Per listen address `kUdpListeners` UDP sockets share the port where the system spreads its
// datagrams among them (one socket where it does not, as on Windows: base/net/socket.h), each read
// by a listener thread of its own, and one TCP accept thread starts a thread per connection (at
// most 64 alive per listener; a further connection is closed at once). A listener takes the
// datagrams waiting up to `kUdpBatch` at a time, decides each query (`start_dns_query`, query.h),
// and sends the answers the filter gives at once (blocked names, malformed messages) itself, all of
// a batch together; a query that goes upstream joins one bounded queue that 8 worker threads serve.
// A worker hands it to the resolver's `Forwarder` (forwarder.h), which waits for many at once and
// answers the client when its upstreams have (`finish_dns_query`), so that names whose upstreams
// never answer hold no worker. TCP client threads go through `handle_dns_query` (query.h),
// forwarding one query at a time. A UDP answer longer than the client accepts is replaced by a
// truncated reply (header and question, TC set, the full answer's RCODE); TCP answers are never
// truncated.
//
// The queue is bounded so that a local flood, or a run of queries while every upstream is
// unreachable, cannot grow memory without limit or answer long after the client gave up: a
// forward that finds the queue full is dropped (the client retries after its own time-out, and
// shedding costs the listener nothing), and one that waited longer than `kMaxJobAgeMs` before a
// worker took it is dropped unanswered (its client has retried or given up by then). Both count in
// the statistics as a query that failed. Forwards wait in the queue while the forwarder holds
// `max_forwards_in_flight` queries; the filter's own answers never wait for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/net/ip_address.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "domaindb/domain_db.h"
#include "domaindb/site_lookup.h"
#include "guardian/common/dns/forwarder.h"
#include "guardian/common/dns/upstreams.h"
#include "vantle/config/protection_policy.h"

namespace selk::guardian::dns {

inline constexpr int kWorkerCount = 8;
// UDP sockets (and listener threads) per listen address, where the system can spread a port.
inline constexpr size_t kUdpListeners = 4;
inline constexpr size_t kQueueCapacity = 1'024;
inline constexpr int64_t kMaxJobAgeMs = 2'000;
inline constexpr size_t kUdpReceiveBuffer = 4'096;
// Datagrams a UDP listener takes from its socket in one call, where the system can.
inline constexpr size_t kUdpBatch = 16;
inline constexpr int64_t kUdpReceiveTimeoutMs = 500;
inline constexpr int kTcpBacklog = 128;
// How often a system-chosen UDP port is tried afresh when its number is taken for TCP.
inline constexpr int kChosenPortAttempts = 16;
inline constexpr int64_t kAcceptPollMs = 50;
inline constexpr int kMaxTcpConnections = 64;
inline constexpr int64_t kTcpClientTimeoutMs = 10'000;
// How soon a TCP client's thread sees the stop flag while its client is silent.
inline constexpr int64_t kTcpClientPollMs = 100;

// What the query decision consults; replaced whole, never edited in place.
struct ResolverFilter {
  // Where `database` came from ("device file", "curated rules"), or "lists only" without one.
  std::string source_label;
  // The policy's normal block and allow hosts; `block_mask` the blocked categories, `quiet_mask` the
  // second block mask.
  domaindb::SiteRuleSet rules;
  std::shared_ptr<const domaindb::DomainDb> database;
  bool enabled = false;
  bool safe_search = false;
  bool block_encrypted_dns = false;
};

// The filter settings of a policy's DNS filter, the one way they are made: the block and allow
// entries put through normalize_host_pattern (entries that do not normalise are left out), the
// block mask of the categories whose slug equals an entry of `block_categories` exactly (other
// texts are skipped) plus `circumvention` when encrypted DNS is blocked, the second mask always
// `popup_ads` whatever the policy says, `database` (may be null) and its `label`, and the three
// flags of the policy. Pure.
ResolverFilter resolver_filter_from_policy(const vantle::DnsFilter& policy,
                                           std::shared_ptr<const domaindb::DomainDb> database,
                                           std::string label);

// Counters, each incremented atomically and read without a lock.
struct DnsStats {
  std::atomic<uint64_t> queries{0};
  std::atomic<uint64_t> blocked{0};
  std::atomic<uint64_t> safe_search{0};
  std::atomic<uint64_t> forwarded{0};
  std::atomic<uint64_t> failed{0};
};

// A value behind a read-write lock: readers see the old or the new value whole, never a mix.
// Any thread.
template <typename T>
class LockedCell {
 public:
  explicit LockedCell(T value) : value_(std::move(value)) {}

  // Calls `f` with the value under the read lock; `f` must not block on I/O.
  template <typename F>
  auto read(F&& f) const {
    base::ReaderLock lock(mu_);
    return f(value_);
  }
  T copy() const {
    base::ReaderLock lock(mu_);
    return value_;
  }
  void replace(T value) {
    base::WriterLock lock(mu_);
    value_ = std::move(value);
  }
  // Calls `f` with the value under the write lock, for a compare-and-replace; `f` must not block.
  template <typename F>
  auto update(F&& f) {
    base::WriterLock lock(mu_);
    return f(value_);
  }

 private:
  mutable base::SharedMutex mu_;
  T value_ GUARDED_BY(mu_);
};

// The three cells every resolver thread holds; each lives as long as its last holder.
struct ResolverShared {
  std::shared_ptr<LockedCell<ResolverFilter>> filter;
  std::shared_ptr<LockedCell<Upstreams>> upstreams;
  std::shared_ptr<DnsStats> stats;
};

// Fresh cells holding the given settings and list, all counters 0.
ResolverShared new_resolver_state(ResolverFilter filter, Upstreams upstreams);

// "{queries} queries, {blocked} blocked, {safe_search} safe-search, {forwarded} forwarded, {failed} failed".
std::string format_dns_stats(const DnsStats& stats);

// Bounds of a running resolver.
struct ResolverLimits {
  // UDP queries forwarded at once (forwarder.h); the rest wait in the queue.
  size_t max_forwards_in_flight = kMaxForwardsInFlight;
};

// The running resolver. Dropping it sets the stop flag and waits for every thread it started, so
// that nothing of the resolver outlives its handle: the UDP listeners and the workers end within
// 500 ms (what is still queued or being forwarded is dropped unanswered; a DNS-over-HTTPS or TCP
// step under way ends first, within its time-outs), the accept threads close their listeners within 50 ms and
// then wait for their client threads, which end within 100 ms. Otherwise a TCP client thread ends when its
// client closes, sends a message that gets no answer, or takes more than 10 s to send one whole message or to
// take one whole answer (a trickling client, or one that pipelines and never reads).
class ResolverHandle {
 public:
  ResolverHandle(ResolverHandle&&) noexcept = default;
  ResolverHandle& operator=(ResolverHandle&& other) noexcept;
  ResolverHandle(const ResolverHandle&) = delete;
  ResolverHandle& operator=(const ResolverHandle&) = delete;
  ~ResolverHandle();

  // The addresses actually bound, one per listen address, in order (port 0 resolved).
  const std::vector<base::net::SocketAddress>& addresses() const { return addresses_; }

 private:
  friend base::Result<ResolverHandle> start_resolver(const std::vector<base::net::SocketAddress>&,
                                                     const ResolverShared&, const ResolverLimits&);
  ResolverHandle() = default;
  void stop();

  std::vector<base::net::SocketAddress> addresses_;
  std::vector<std::thread> threads_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::unique_ptr<Forwarder> forwarder_;
};

// Binds UDP and then TCP on each listen address (TCP on the port UDP got) and starts the threads.
// Errors: "udp {address}: {error}", "tcp {local address}: {error}"; on failure every thread already
// started has ended (within about 500 ms) and no socket stays bound when the error returns. Any thread.
// `limits` are the service's own unless a test needs a smaller bound.
[[nodiscard]] base::Result<ResolverHandle> start_resolver(const std::vector<base::net::SocketAddress>& listen,
                                                          const ResolverShared& shared,
                                                          const ResolverLimits& limits = {});

}  // namespace selk::guardian::dns
