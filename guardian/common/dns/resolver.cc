#include "guardian/common/dns/resolver.h"

#include <chrono>
#include <optional>

#include "base/channel.h"
#include "base/net/socket.h"
#include "base/os/thread.h"
#include "domaindb/host.h"
#include "guardian/common/dns/forwarder.h"
#include "guardian/common/dns/query.h"
#include "guardian/common/state/log.h"

namespace selk::guardian::dns {
namespace {

using base::Error;
using base::Result;
using base::net::SocketAddress;
using base::net::TcpListener;
using base::net::TcpStream;
using base::net::UdpSocket;
using Clock = std::chrono::steady_clock;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// A query that goes upstream, from its arrival to a worker.
struct UdpJob {
  PendingForward pending;
  SocketAddress from;
  // The answer leaves from the socket the query arrived on.
  std::shared_ptr<UdpSocket> socket;
  Clock::time_point received;
};

// The queue from the UDP listeners to the workers; the last listener to end closes it, and the
// workers end once it is closed and drained.
struct JobQueue {
  base::Channel<UdpJob> channel{kQueueCapacity};
  std::atomic<int> producers{0};

  void release_producer() {
    if (producers.fetch_sub(1) == 1) channel.close();
  }
};

// A forward dropped unanswered (full queue, too old) was counted as a query when it was decided,
// and counts as a failure now.
void count_shed(DnsStats& stats) { stats.failed.fetch_add(1, std::memory_order_relaxed); }

// The reply a UDP client gets when the full answer exceeds its limit: header and question with TC
// set, the full answer's RCODE, no records.
Bytes fit_udp_answer(ByteView datagram, Bytes answer) {
  // Every client accepts 512 bytes, so a short answer needs no second look at the query.
  if (answer.size() <= 512) return answer;
  auto query = parse_dns_query(datagram);
  if (!query.ok() || answer.size() <= query->udp_limit) return answer;
  uint8_t rcode = answer.size() > 3 ? static_cast<uint8_t>(answer[3] & 0x0F) : kRcodeNoError;
  DnsReplyWriter reply(datagram, *query, rcode);
  reply.set_truncated();
  return std::move(reply).finish();
}

// A worker takes a place in the forwarder before it takes a job, so that while every place is
// taken the jobs wait in the queue, under its bound and age rule, rather than in a worker.
void run_worker(StopFlag stop, std::shared_ptr<JobQueue> queue, ResolverShared shared, Forwarder* forwarder) {
  while (forwarder->reserve(*stop)) {
    std::optional<UdpJob> job = queue->channel.receive_for(std::chrono::milliseconds(kUdpReceiveTimeoutMs));
    if (!job) {
      forwarder->release();
      if (queue->channel.closed() && queue->channel.size() == 0) return;
      continue;
    }
    if (Clock::now() - job->received > std::chrono::milliseconds(kMaxJobAgeMs)) {
      forwarder->release();
      count_shed(*shared.stats);
      continue;
    }
    // What goes upstream is the forwarder's from here; the reply is made from the rest.
    auto pending = std::make_shared<PendingForward>(std::move(job->pending));
    Upstreams upstreams = std::move(pending->upstreams);
    Bytes ask = std::move(pending->ask);
    forwarder->forward(
        std::move(upstreams), std::move(ask),
        [shared, pending, from = job->from, socket = std::move(job->socket)](Result<Bytes> answer) {
          std::optional<Bytes> reply = finish_dns_query(shared, *pending, std::move(answer));
          if (!reply) return;
          (void)socket->send_to(fit_udp_answer(pending->message, std::move(*reply)), from);
        });
  }
}

// The listener decides each query itself and answers at once what needs no upstream (blocked
// names, malformed messages), so that those cost no hand-off to a worker; only forwards queue. It
// takes the datagrams waiting a batch at a time and sends the batch's answers together.
void run_udp_listener(StopFlag stop, std::shared_ptr<JobQueue> queue, std::shared_ptr<UdpSocket> socket,
                      ResolverShared shared) {
  std::vector<Bytes> buffers(kUdpBatch, Bytes(kUdpReceiveBuffer));
  std::vector<base::net::ReceivedDatagram> slots(kUdpBatch);
  for (size_t i = 0; i < kUdpBatch; ++i) slots[i].buffer = buffers[i];
  std::vector<Bytes> answers;
  std::vector<base::net::DatagramToSend> replies;
  answers.reserve(kUdpBatch);
  replies.reserve(kUdpBatch);
  while (!stop->load()) {
    auto received = socket->receive_batch(slots);
    if (!received.ok()) continue;
    for (size_t i = 0; i < *received; ++i) {
      const ByteView datagram = slots[i].buffer.first(slots[i].size);
      QueryStart start = start_dns_query(shared, datagram);
      if (PendingForward* forward = std::get_if<PendingForward>(&start)) {
        UdpJob job{std::move(*forward), slots[i].from, socket, Clock::now()};
        // A full queue sheds the query: see the header.
        if (queue->channel.try_send(std::move(job)) == base::SendResult::kFull) count_shed(*shared.stats);
      } else if (AnswerNow* answer = std::get_if<AnswerNow>(&start)) {
        answers.push_back(fit_udp_answer(datagram, std::move(answer->reply)));
        replies.push_back({answers.back(), slots[i].from});
      }
    }
    if (!replies.empty()) (void)socket->send_batch(replies);
    replies.clear();
    answers.clear();
  }
  queue->release_producer();
}

// A client's connection in short waits, so that its thread sees the stop flag within
// kTcpClientPollMs, under one deadline per message: reading a whole message, and writing a whole
// answer, may take at most kTcpClientTimeoutMs each. A client that trickles its bytes, or pipelines
// queries and never reads the answers, loses its connection at the deadline.
class StoppableStream final : public base::net::Stream {
 public:
  StoppableStream(TcpStream& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}

  // Starts the time of the next message (read or written).
  void start_message() { deadline_ = Clock::now() + std::chrono::milliseconds(kTcpClientTimeoutMs); }

  Result<size_t> read(std::span<uint8_t> data) override {
    for (;;) {
      Result<size_t> n = inner_.read(data);
      if (n.ok() || !base::is_timed_out(n.error()) || stop_.load() || Clock::now() >= deadline_) return n;
    }
  }
  Result<size_t> write(std::span<const uint8_t> data) override {
    for (;;) {
      Result<size_t> n = inner_.write(data);
      if (n.ok() || !base::is_timed_out(n.error()) || stop_.load() || Clock::now() >= deadline_) return n;
    }
  }

 private:
  TcpStream& inner_;
  const std::atomic<bool>& stop_;
  Clock::time_point deadline_ = Clock::now();
};

void run_tcp_client(TcpStream stream, ResolverShared shared, StopFlag stop) {
  (void)stream.set_read_timeout(kTcpClientPollMs);
  (void)stream.set_write_timeout(kTcpClientPollMs);
  StoppableStream client(stream, *stop);
  while (!stop->load()) {
    client.start_message();
    auto message = read_tcp_dns_message(client);
    if (!message.ok()) break;
    std::optional<Bytes> answer = handle_dns_query(shared, *message);
    if (!answer) break;
    client.start_message();
    if (!write_tcp_dns_message(client, *answer).ok()) break;
  }
}

void run_tcp_accept(StopFlag stop, TcpListener listener, ResolverShared shared) {
  base::JoinedThreads clients;  // each ends within a poll of the stop flag
  {
    TcpListener open = std::move(listener);
    while (!stop->load()) {
      clients.reap();
      auto conn = open.accept(kAcceptPollMs);
      if (!conn.ok()) continue;
      if (clients.held() >= static_cast<size_t>(kMaxTcpConnections)) continue;  // closed as `conn` goes
      // A thread the system refuses leaves the connection to close with the body.
      (void)clients.start("selk-dns-tcp", [stream = std::move(*conn), shared, stop]() mutable {
        run_thread_body("resolver tcp client", [&] { run_tcp_client(std::move(stream), shared, stop); });
      });
    }
  }  // the listener closes before the clients are waited for
  clients.join_all();
}

}  // namespace

ResolverFilter resolver_filter_from_policy(const vantle::DnsFilter& policy,
                                           std::shared_ptr<const domaindb::DomainDb> database,
                                           std::string label) {
  using domaindb::Category;
  ResolverFilter filter;
  for (const std::string& entry : policy.block_domains) {
    if (auto host = domaindb::normalize_host_pattern(entry))
      filter.rules.block_hosts.insert(std::move(*host));
  }
  for (const std::string& entry : policy.allow_domains) {
    if (auto host = domaindb::normalize_host_pattern(entry))
      filter.rules.allow_hosts.insert(std::move(*host));
  }
  for (const std::string& slug : policy.block_categories) {
    if (auto category = Category::from_slug(slug)) filter.rules.block_mask |= category->bit();
  }
  if (policy.block_encrypted_dns) filter.rules.block_mask |= Category(Category::kCircumvention).bit();
  filter.rules.quiet_mask = Category(Category::kPopupAds).bit();
  filter.database = std::move(database);
  filter.source_label = std::move(label);
  filter.enabled = policy.enabled;
  filter.safe_search = policy.safe_search;
  filter.block_encrypted_dns = policy.block_encrypted_dns;
  return filter;
}

ResolverShared new_resolver_state(ResolverFilter filter, Upstreams upstreams) {
  return ResolverShared{std::make_shared<LockedCell<ResolverFilter>>(std::move(filter)),
                        std::make_shared<LockedCell<Upstreams>>(std::move(upstreams)),
                        std::make_shared<DnsStats>()};
}

std::string format_dns_stats(const DnsStats& stats) {
  return std::to_string(stats.queries.load()) + " queries, " + std::to_string(stats.blocked.load()) +
         " blocked, " + std::to_string(stats.safe_search.load()) + " safe-search, " +
         std::to_string(stats.forwarded.load()) + " forwarded, " + std::to_string(stats.failed.load()) +
         " failed";
}

ResolverHandle& ResolverHandle::operator=(ResolverHandle&& other) noexcept {
  if (this != &other) {
    stop();
    addresses_ = std::move(other.addresses_);
    threads_ = std::move(other.threads_);
    stop_ = std::move(other.stop_);
    forwarder_ = std::move(other.forwarder_);
  }
  return *this;
}

ResolverHandle::~ResolverHandle() { stop(); }

void ResolverHandle::stop() {
  if (stop_) stop_->store(true);
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
  // Only once no worker can hand it a query any more.
  forwarder_.reset();
  stop_.reset();
}

Result<ResolverHandle> start_resolver(const std::vector<SocketAddress>& listen, const ResolverShared& shared,
                                      const ResolverLimits& limits) {
  ResolverHandle handle;
  handle.stop_ = std::make_shared<std::atomic<bool>>(false);
  auto forwarder = Forwarder::start({}, limits.max_forwards_in_flight);
  if (!forwarder.ok()) return forwarder.error();
  handle.forwarder_ = std::move(*forwarder);
  auto queue = std::make_shared<JobQueue>();
  // The start holds one producer share of its own until every listener runs, so that the workers
  // do not end while the first listener is still being set up.
  queue->producers = 1;
  for (int i = 0; i < kWorkerCount; ++i) {
    handle.threads_.emplace_back([stop = handle.stop_, queue, shared, forwarder = handle.forwarder_.get()] {
      run_thread_body("resolver worker", [&] { run_worker(stop, queue, shared, forwarder); });
    });
  }

  for (const SocketAddress& address : listen) {
    // With port 0 the system picks the UDP port and TCP must take the same number; another
    // program may already hold that number for TCP, so a chosen port is tried afresh a few times.
    const int attempts = address.port == 0 ? kChosenPortAttempts : 1;
    std::vector<UdpSocket> udp;
    std::optional<TcpListener> tcp;
    SocketAddress local = address;
    for (int attempt = 1;; ++attempt) {
      auto bound = UdpSocket::bind_group(address, kUdpListeners);
      if (!bound.ok()) {
        queue->release_producer();
        return Error("udp " + address.to_string() + ": " + bound.error().message());
      }
      auto chosen = bound->front().local_address();
      if (!chosen.ok()) {
        queue->release_producer();
        return Error("udp " + address.to_string() + ": " + chosen.error().message());
      }
      auto listener = TcpListener::bind(*chosen, kTcpBacklog);
      if (listener.ok()) {
        local = *chosen;
        udp = std::move(*bound);
        tcp.emplace(std::move(*listener));
        break;
      }
      if (attempt >= attempts) {
        queue->release_producer();
        return Error("tcp " + chosen->to_string() + ": " + listener.error().message());
      }
    }
    handle.addresses_.push_back(local);
    for (UdpSocket& socket : udp) {
      (void)socket.set_receive_timeout(kUdpReceiveTimeoutMs);
      queue->producers.fetch_add(1);
      handle.threads_.emplace_back(
          [stop = handle.stop_, queue, socket = std::make_shared<UdpSocket>(std::move(socket)), shared] {
            run_thread_body("resolver udp", [&] { run_udp_listener(stop, queue, socket, shared); });
          });
    }
    handle.threads_.emplace_back([stop = handle.stop_, listener = std::move(*tcp), shared]() mutable {
      run_thread_body("resolver tcp", [&] { run_tcp_accept(stop, std::move(listener), shared); });
    });
  }
  queue->release_producer();
  return handle;
}

}  // namespace selk::guardian::dns
