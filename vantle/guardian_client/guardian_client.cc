#include "vantle/guardian_client/guardian_client.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "base/codec.h"
#include "base/crypto/bytes.h"
#include "base/mutex.h"
#include "base/os/file_ops.h"
#include "base/os/local_pipe.h"
#include "vantle/records/pipe_envelope.h"

namespace selk::vantle {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 8192;

milliseconds left_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? milliseconds(0) : left;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

void wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

// One open connection: the pipe, the bytes read past the last line, the request counter.
struct Connection {
  base::LocalPipe pipe;
  std::string pending;
  uint64_t counter = 0;
};

// One exchange on `c`: the line for `message`, then lines until the answer numbered like it.
GuardianResult exchange(Connection& c, const base::json::Value& message, LinkState& link,
                        Clock::time_point deadline) {
  const uint64_t id = ++c.counter;
  base::Result<std::string> line = write_envelope(id, message);
  if (!line.ok()) return GuardianError::protocol(line.error().message());
  const base::Status written = c.pipe.write_all(base::as_bytes(*line), left_until(deadline));
  wipe(*line);
  if (!written.ok()) {
    if (base::is_timed_out(written.error())) return GuardianError::timed_out();
    return GuardianError::transport(written.error().message());
  }
  uint8_t chunk[kReadChunk];
  while (true) {
    // Every complete line gathered so far, in order.
    for (size_t nl = c.pending.find('\n'); nl != std::string::npos; nl = c.pending.find('\n')) {
      std::string one = c.pending.substr(0, nl);
      c.pending.erase(0, nl + 1);
      if (is_blank(one)) continue;
      LineForRequest meaning = read_line_for_request(one, id);
      if (meaning.pushed) link.keep_pushed(std::move(*meaning.pushed));
      if (meaning.answer) {
        if (!meaning.answer->ok()) return GuardianError::protocol(meaning.answer->error().message());
        return std::move(**meaning.answer);
      }
    }
    if (c.pending.size() > kMaxLineBytes) return GuardianError::transport("line too long");
    const milliseconds left = left_until(deadline);
    if (left.count() == 0) return GuardianError::timed_out();
    base::Result<size_t> n = c.pipe.read(chunk, left);
    if (!n.ok()) {
      if (base::is_timed_out(n.error())) return GuardianError::timed_out();
      return GuardianError::transport(n.error().message());
    }
    if (*n == 0) return GuardianError::transport("the guardian closed the connection");
    c.pending.append(reinterpret_cast<const char*>(chunk), *n);
  }
}

bool is_transport_or_time_out(const GuardianResult& r) {
  const auto* e = std::get_if<GuardianError>(&r);
  return e && (e->kind == GuardianError::Kind::kTransport || e->kind == GuardianError::Kind::kTimedOut);
}

}  // namespace

// Where the worker puts a job's result; the requester waits on it and may give up.
struct GuardianClient::Reply {
  base::Mutex mutex;
  std::condition_variable ready;
  std::optional<GuardianResult> result GUARDED_BY(mutex);
  bool abandoned GUARDED_BY(mutex) = false;
};

struct GuardianClient::Job {
  base::json::Value message;
  Clock::time_point deadline;
  std::shared_ptr<Reply> reply;
};

std::string guardian_endpoint() {
  if (const char* env = std::getenv("SELK_GUARDIAN_ENDPOINT"); env != nullptr && !is_blank(env)) return env;
  return default_guardian_endpoint();
}

bool guardian_endpoint_from_environment() {
  const char* env = std::getenv("SELK_GUARDIAN_ENDPOINT");
  return env != nullptr && !is_blank(env);
}

milliseconds request_limit(const AppToGuardian& request) {
  if (std::holds_alternative<GateUnlockRequest>(request)) return milliseconds(20'000);
  if (std::holds_alternative<ApplyProtectionRequest>(request)) return milliseconds(60'000);
  if (std::holds_alternative<LockdownRequest>(request)) return milliseconds(180'000);
  return milliseconds(8'000);
}

base::Result<std::shared_ptr<GuardianClient>> GuardianClient::start(std::string endpoint,
                                                                    std::string app_version,
                                                                    ServerPolicy policy, LinkLimits limits) {
  std::shared_ptr<GuardianClient> client(
      new GuardianClient(std::move(endpoint), std::move(app_version), std::move(policy), limits));
  // The worker borrows the client: the destructor joins it before anything it uses goes.
  SELK_ASSIGN_OR_RETURN(client->worker_,
                        base::start_thread("selk-guardian-client", 0, [raw = client.get()] { raw->run(); }));
  return client;
}

std::shared_ptr<GuardianClient> GuardianClient::spawn(std::string endpoint, std::string app_version,
                                                      ServerPolicy policy, LinkLimits limits) {
  return start(std::move(endpoint), std::move(app_version), std::move(policy), limits).value();
}

GuardianClient::GuardianClient(std::string endpoint, std::string app_version, ServerPolicy policy,
                               LinkLimits limits)
    : endpoint_(std::move(endpoint)),
      app_version_(std::move(app_version)),
      policy_(std::move(policy)),
      limits_(limits) {
  tamper_poll_.last_poll = Clock::now();
  tamper_poll_.since_ms =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

GuardianClient::~GuardianClient() {
  jobs_.close();
  if (worker_.joinable()) worker_.join();
}

GuardianResult GuardianClient::submit_request(base::json::Value message, milliseconds limit) {
  auto job = std::make_shared<Job>();
  job->message = std::move(message);
  job->deadline = Clock::now() + limit;
  job->reply = std::make_shared<Reply>();
  std::shared_ptr<Reply> reply = job->reply;
  if (jobs_.try_send(std::move(job)) != base::SendResult::kSent) {
    return GuardianError::transport("client worker gone");
  }
  base::MutexLock lock(reply->mutex);
  if (!lock.wait_for(reply->ready, limit + limits_.requester_grace,
                     [&]() REQUIRES(reply->mutex) { return reply->result.has_value(); })) {
    reply->abandoned = true;
    return GuardianError::timed_out();
  }
  return std::move(*reply->result);
}

GuardianResult GuardianClient::request(const AppToGuardian& request) {
  return this->request(request, request_limit(request));
}

GuardianResult GuardianClient::request(const AppToGuardian& request, milliseconds limit) {
  return submit_request(base::json::to_value(request), limit);
}

namespace {

base::Error error_of(const GuardianError& e) { return base::Error(e.code, e.display()); }

// Success only on an `ok` answer.
base::Status expect_ok(GuardianResult r) {
  if (auto* e = std::get_if<GuardianError>(&r)) return error_of(*e);
  const GuardianToApp& answer = std::get<GuardianToApp>(r);
  if (std::holds_alternative<OkAnswer>(answer)) return base::ok_status();
  return error_of(unexpected_answer(answer));
}

}  // namespace

base::Status GuardianClient::planned_stop(const GateTicket& ticket, int64_t until_ms) {
  return expect_ok(request(PlannedStopRequest{ticket, until_ms}));
}

base::Result<ProtectionReport> GuardianClient::lockdown(std::string step, std::string admin_password,
                                                        const std::optional<GateTicket>& ticket) {
  LockdownRequest lockdown{std::move(step), std::move(admin_password), ticket};
  GuardianResult r = request(lockdown);
  wipe(lockdown.admin_password);
  if (auto* e = std::get_if<GuardianError>(&r)) return error_of(*e);
  GuardianToApp& answer = std::get<GuardianToApp>(r);
  if (auto* report = std::get_if<ReportAnswer>(&answer)) return std::move(report->report);
  return error_of(unexpected_answer(answer));
}

base::Status GuardianClient::set_seat(const std::optional<SeatCredential>& seat,
                                      const std::optional<GateTicket>& ticket) {
  return expect_ok(request(SetSeatRequest{seat, ticket}));
}

base::Status GuardianClient::uninstall(const GateTicket& ticket) {
  return expect_ok(request(UninstallRequest{ticket}));
}

void LinkState::keep_pushed(TamperEvent event) {
  base::MutexLock lock(pushed_mutex);
  if (pushed.size() >= kMaxPushedTamper) {
    pushed.pop_front();
    pushed_dropped += 1;
  }
  pushed.push_back(std::move(event));
}

std::vector<TamperEvent> GuardianClient::take_pushed_tamper() {
  std::deque<TamperEvent> taken;
  {
    base::MutexLock lock(link_->pushed_mutex);
    taken.swap(link_->pushed);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

uint64_t GuardianClient::pushed_tamper_dropped() const {
  base::MutexLock lock(link_->pushed_mutex);
  return link_->pushed_dropped;
}

bool GuardianClient::take_lost() { return link_->lost.exchange(false); }

void GuardianClient::run() {
  std::optional<Connection> connection;
  while (true) {
    std::optional<std::shared_ptr<Job>> next = jobs_.receive_for(std::chrono::milliseconds(200));
    if (!next) {
      if (jobs_.closed()) break;
      continue;
    }
    Job& job = **next;
    {
      // A requester that gave up, or a deadline that passed while the job queued: never sent.
      base::MutexLock lock(job.reply->mutex);
      if (job.reply->abandoned) continue;
    }
    if (Clock::now() >= job.deadline) {
      base::MutexLock lock(job.reply->mutex);
      job.reply->result = GuardianError::timed_out();
      job.reply->ready.notify_all();
      continue;
    }
    auto answer = [&](GuardianResult result) {
      base::MutexLock lock(job.reply->mutex);
      if (job.reply->abandoned) return;
      job.reply->result = std::move(result);
      job.reply->ready.notify_all();
    };
    if (!connection) {
      if (endpoint_.empty()) {
        answer(GuardianError::transport("no guardian endpoint is known (set SELK_GUARDIAN_ENDPOINT)"));
        continue;
      }
      const milliseconds connect_limit = std::min(left_until(job.deadline), limits_.connect_cap);
      base::Result<base::LocalPipe> pipe = base::LocalPipe::connect(endpoint_, connect_limit);
      if (!pipe.ok()) {
        answer(GuardianError::transport(pipe.error().message()));
        continue;
      }
      if (base::Status checked = policy_(endpoint_, pipe->peer()); !checked.ok()) {
        answer(GuardianError::transport(checked.error().message()));
        continue;
      }
      Connection fresh{std::move(*pipe), {}, 0};
      const HelloRequest hello{kPipeProtocol, app_version_, base::os::process_id()};
      GuardianResult greeted =
          exchange(fresh, base::json::to_value(AppToGuardian(hello)), *link_, job.deadline);
      if (auto* e = std::get_if<GuardianError>(&greeted)) {
        answer(std::move(*e));
        continue;
      }
      if (!std::holds_alternative<WelcomeAnswer>(std::get<GuardianToApp>(greeted))) {
        answer(unexpected_answer(std::get<GuardianToApp>(greeted)));
        continue;
      }
      link_->connected.store(true);
      link_->answered.store(true);
      link_->lost.store(false);
      connection = std::move(fresh);
    }
    GuardianResult result = exchange(*connection, job.message, *link_, job.deadline);
    if (is_transport_or_time_out(result)) {
      connection.reset();
      if (link_->connected.exchange(false)) link_->lost.store(true);
    }
    answer(std::move(result));
  }
}

}  // namespace selk::vantle
