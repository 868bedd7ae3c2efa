// The ticker: the guardian's clock, one thread that wakes once a second for the life of the run.
// Each tick runs the app watchdog; every 30 s it re-checks and repairs the protections with the
// resolver's upstreams (refresh_protection) and marks the run alive in boot.json. It is also the
// thread that carries out the two requests that end the guardian from inside, both asked for over
// the pipe by a flag in the state: the restart for an upgrade (logged "restarting for an upgrade";
// sets RESTART_REQUESTED, then the run's stop flag) and the uninstall (logged "uninstalling", then
// the platform's uninstall; success sets the stop flag, a failure is logged "uninstall failed: {}"
// and the ticker goes on, with the request cleared and the record's `stopping_ms` taken back out).
//
// A stop is tested before each sleep only, so a stop that comes during the sleep lets one more
// tick run. A tick holds the state lock throughout, Platform calls included; a poisoned lock ends
// the loop. Missed time is not caught up: the period is one second plus the tick.
//
// Thread: ticker_loop on the ticker's own thread (start_ticker); the boot record is that thread's
// alone until it hands it back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "guardian/common/state/boot_record.h"
#include "guardian/common/state/guardian_state.h"
#include "guardian/common/state/paths.h"

namespace selk::guardian {

inline constexpr int64_t kTickMs = 1'000;
inline constexpr int64_t kRefreshEveryMs = 30'000;
inline constexpr int64_t kAliveEveryMs = 30'000;

// The ticker's clock: the wall clock, monotonic milliseconds since the system started counting
// time asleep (so that a sleep of the PC shows as an absence of the guardian rather than as a
// moved wall clock), and a real sleep. Any thread.
const base::Clock& system_ticker_clock();

struct TickerContext {
  BootFile boot;        // this run's record; the ticker is its only writer while it runs
  GuardianPaths paths;  // only the state folder is used
  std::shared_ptr<GuardianCell> state;
  std::atomic<bool>* stop_flag = nullptr;             // the run's; read and set
  const std::atomic<bool>* stop_requested = nullptr;  // STOP_REQUESTED; read
  std::atomic<bool>* restart_requested = nullptr;     // RESTART_REQUESTED; set before a restart
  const base::Clock* clock = nullptr;                 // null: system_ticker_clock()
};

// The loop itself, until a stop flag or a poisoned lock; returns the boot record. A poisoned lock
// also sets the run's stop flag, so that the run ends (with an error, guardian_run.cc) and is
// started afresh. An exception out of a tick (a platform fault) leaves it, poisoning the lock on
// the way; TickerThread then sets the stop flag too.
BootFile ticker_loop(TickerContext context);

// The ticker on a thread of its own. A thread that cannot be created ends the process.
class TickerThread {
 public:
  explicit TickerThread(TickerContext context);
  TickerThread(const TickerThread&) = delete;
  TickerThread& operator=(const TickerThread&) = delete;
  ~TickerThread();

  // Waits for the loop to end. Its record, or one with every field zero, none or empty when the
  // loop ended by an exception (logged "ticker: stopped on an error: {}"). Once.
  BootFile join();

 private:
  std::optional<BootFile> result_;  // written by the thread before it ends
  std::thread thread_;
};

}  // namespace selk::guardian
