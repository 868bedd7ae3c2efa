#include "guardian/common/ticker.h"

#include <mutex>

#include "base/clock.h"
#include "base/os/uptime.h"
#include "base/path.h"
#include "base/saturating.h"
#include "guardian/common/dns/protection_refresh.h"
#include "guardian/common/state/log.h"
#include "guardian/common/watch/watchdog.h"

namespace selk::guardian {
namespace {

class SystemTickerClock final : public base::Clock {
 public:
  int64_t now_ms() const override { return base::SystemClock::instance().now_ms(); }
  int64_t monotonic_ms() const override { return base::os::milliseconds_since_boot(); }
  void sleep_ms(int64_t ms) const override { base::SystemClock::instance().sleep_ms(ms); }
};

// Write errors are the next alive tick's to retry.
void save_boot(const TickerContext& context) {
  (void)save_boot_file(base::join_path(context.paths.state_dir, kBootFile), context.boot);
}

}  // namespace

const base::Clock& system_ticker_clock() {
  static const SystemTickerClock clock;
  return clock;
}

BootFile ticker_loop(TickerContext context) {
  const base::Clock& clock = context.clock ? *context.clock : system_ticker_clock();
  int64_t last_refresh_ms = clock.now_ms();
  while (!context.stop_flag->load() && !context.stop_requested->load()) {
    clock.sleep_ms(kTickMs);
    auto state = context.state->lock();
    // Nothing that holds the lock can be trusted any more, and a guardian that answers nothing
    // protects nothing: the run ends, with an error, so that its service manager starts it afresh.
    if (state.poisoned()) {
      context.stop_flag->store(true);
      break;
    }
    const int64_t now = clock.now_ms();
    const int64_t monotonic = clock.monotonic_ms();
    watch_app(*state, now, monotonic);
    if (base::saturating_sub(now, last_refresh_ms) >= kRefreshEveryMs) {
      refresh_protection(*state, now);
      last_refresh_ms = now;
    }
    if (base::saturating_sub(now, context.boot.alive_ms) >= kAliveEveryMs) {
      context.boot.alive_ms = now;
      save_boot(context);
    }
    if (state->restart_requested) {
      state->restart_requested = false;
      context.boot.stopping_ms = now;
      save_boot(context);
      log_line("restarting for an upgrade");
      context.restart_requested->store(true);
      context.stop_flag->store(true);
    }
    if (state->uninstall_requested) {
      state->uninstall_requested = false;
      // The stop mark would stay true for a later stop of the same run, so it goes back if the
      // uninstall does not happen.
      const std::optional<int64_t> earlier_stop = context.boot.stopping_ms;
      context.boot.stopping_ms = now;
      save_boot(context);
      log_line("uninstalling");
      std::unique_lock<std::mutex> protection(state->protection_work->mu);  // waits for a running step
      base::Status removed = state->platform->uninstall();
      protection.unlock();
      if (removed.ok()) {
        context.stop_flag->store(true);
      } else {
        log_line("uninstall failed: " + removed.error().message());
        context.boot.stopping_ms = earlier_stop;
        save_boot(context);
      }
    }
  }
  return std::move(context.boot);
}

TickerThread::TickerThread(TickerContext context)
    : thread_([this, context = std::move(context)]() mutable {
        std::atomic<bool>* stop_flag = context.stop_flag;
        run_thread_body("ticker", [&] { result_ = ticker_loop(std::move(context)); });
        // A tick that failed left the lock poisoned: the run ends as for a poisoned lock.
        if (!result_) stop_flag->store(true);
      }) {}

TickerThread::~TickerThread() {
  if (thread_.joinable()) thread_.join();
}

BootFile TickerThread::join() {
  if (thread_.joinable()) thread_.join();
  return result_.value_or(BootFile{});
}

}  // namespace selk::guardian
