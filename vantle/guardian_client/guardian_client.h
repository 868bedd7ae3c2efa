// `GuardianClient`: the app's single connection to the guardian (the guardian's console commands
// use it too). One worker thread, `selk-guardian-client`, owns the connection and serves the
// requests of every other thread one at a time, in the order they came.
//
// The worker connects on the first request (and after a failed one), checks who serves the
// endpoint before writing anything (ServerPolicy), says hello (protocol 1, the version given at
// spawn, this process's id), and numbers each connection's requests from 1. Each request has a
// deadline fixed when it was submitted: connecting, the hello, writing and reading all spend the
// time left of it, and a request whose deadline passed, or whose requester stopped waiting, while
// it queued is dropped unsent. A transport failure or a time-out closes the connection (the next
// request opens a new one); the guardian's own error and an unreadable answer keep it. No request
// is ever retried. Tamper events the guardian pushes (request number 0) are kept, a bounded number,
// in `pushed_tamper`.
//
// Nothing here logs a request or a line; a written line's buffer is wiped.
//
// Threads: every member may be called from any thread. Dropping the last handle ends the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/json.h"
#include "base/mutex.h"
#include "base/os/thread.h"
#include "base/result.h"
#include "vantle/guardian_client/guardian_error.h"
#include "vantle/guardian_client/server_check.h"
#include "vantle/records/app_to_guardian.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/tamper_event.h"

namespace selk::vantle {

// The default endpoint of this platform (Windows: \\.\pipe\selk-guardian; POSIX: none, ""), or
// the text of SELK_GUARDIAN_ENDPOINT when it is not blank after trimming (used untrimmed).
std::string guardian_endpoint();
// Whether `guardian_endpoint` came from the environment.
bool guardian_endpoint_from_environment();
// The platform's default endpoint ("" on POSIX, where only a development guardian serves).
std::string default_guardian_endpoint();

// The limits of the link; the defaults are the product's, tests shorten them.
struct LinkLimits {
  std::chrono::milliseconds connect_cap{3000};     // connecting takes at most this of a request's time
  std::chrono::milliseconds requester_grace{500};  // a requester waits this much past its limit
};

// The time limit of each request kind (the link's start-up gate_status has its own 3 s).
std::chrono::milliseconds request_limit(const AppToGuardian& request);
inline constexpr std::chrono::milliseconds kTicketCheckLimit{8000};

// Pushed tamper events wait here until the protector takes them, which it does only while the
// monitor runs: beyond this many, the oldest goes for each new one.
inline constexpr size_t kMaxPushedTamper = 500;

// What the link knows of its connection, shared with the worker.
struct LinkState {
  base::Mutex pushed_mutex;
  std::deque<TamperEvent> pushed GUARDED_BY(pushed_mutex);  // oldest first, at most kMaxPushedTamper
  // Events that left `pushed` untaken because it was full.
  uint64_t pushed_dropped GUARDED_BY(pushed_mutex) = 0;

  // Appends a pushed event, dropping (and counting) the oldest when the list is full.
  void keep_pushed(TamperEvent event) EXCLUDES(pushed_mutex);
  std::atomic<bool> connected{false};  // a connection has completed its hello and not failed
  std::atomic<bool> answered{false};   // some connection completed a hello; never cleared
  std::atomic<bool> lost{false};       // a connected connection failed; cleared by a hello or take_lost
};

// The guardian-backed protector's memory of tamper polls (its user is that protector).
struct TamperPoll {
  std::chrono::steady_clock::time_point last_poll;
  int64_t since_ms = 0;          // events stamped earlier are not reported
  std::deque<std::string> seen;  // keys of reported events, first in first out, at most 512
};

class GuardianClient {
 public:
  // A client for `endpoint` whose hello says `app_version`; the worker starts at once and
  // connects on the first request. Fails with the system's sentence when the worker thread cannot
  // start; nothing of the client remains then.
  [[nodiscard]] static base::Result<std::shared_ptr<GuardianClient>> start(std::string endpoint,
                                                                           std::string app_version,
                                                                           ServerPolicy policy,
                                                                           LinkLimits limits = {});
  // `start` for callers that cannot go on without a client (tests): stops the program when the
  // worker cannot start.
  static std::shared_ptr<GuardianClient> spawn(std::string endpoint, std::string app_version,
                                               ServerPolicy policy, LinkLimits limits = {});
  ~GuardianClient();
  GuardianClient(const GuardianClient&) = delete;
  GuardianClient& operator=(const GuardianClient&) = delete;

  // Sends `message` (a request as a JSON value) and waits for its answer at most `limit` plus
  // the requester's grace: the answer, or kTimedOut, or the failure.
  GuardianResult submit_request(base::json::Value message, std::chrono::milliseconds limit);
  // The same for a typed request, with its kind's limit unless one is given.
  GuardianResult request(const AppToGuardian& request);
  GuardianResult request(const AppToGuardian& request, std::chrono::milliseconds limit);
  // The guardian-only operations of the command layer. Each succeeds only on the answer named; a
  // failure is the error with the request's displayed sentence (GuardianError::display), and the
  // guardian's own refusal keeps its code word.
  // `planned_stop` (8 s, `ok`): the app's absence is excused until `until_ms`.
  base::Status planned_stop(const GateTicket& ticket, int64_t until_ms);
  // `lockdown` (180 s, `report`): one Lockdown step with the administrator's password (secret).
  base::Result<ProtectionReport> lockdown(std::string step, std::string admin_password,
                                          const std::optional<GateTicket>& ticket);
  // `set_seat` (8 s, `ok`): the guardian takes `seat`, or drops its seat when none is given. A
  // pairing on a gate that requires tickets passes its "pair" ticket.
  base::Status set_seat(const std::optional<SeatCredential>& seat, const std::optional<GateTicket>& ticket);
  // `uninstall` with `ticket` (8 s): success only on `ok`.
  base::Status uninstall(const GateTicket& ticket);

  // The pushed tamper events so far (at most kMaxPushedTamper, the newest), oldest first, taken out.
  std::vector<TamperEvent> take_pushed_tamper();
  // How many pushed events were dropped untaken since the client started.
  uint64_t pushed_tamper_dropped() const;
  // True once for each loss of a connected connection.
  bool take_lost();
  const LinkState& link() const { return *link_; }
  std::mutex& tamper_poll_mutex() { return tamper_poll_mutex_; }
  TamperPoll& tamper_poll() { return tamper_poll_; }  // with tamper_poll_mutex held

 private:
  struct Reply;
  struct Job;
  GuardianClient(std::string endpoint, std::string app_version, ServerPolicy policy, LinkLimits limits);
  void run();

  const std::string endpoint_;
  const std::string app_version_;
  const ServerPolicy policy_;
  const LinkLimits limits_;
  std::shared_ptr<LinkState> link_ = std::make_shared<LinkState>();
  base::Channel<std::shared_ptr<Job>> jobs_;
  std::mutex tamper_poll_mutex_;
  TamperPoll tamper_poll_;
  base::Thread worker_;
};

}  // namespace selk::vantle
