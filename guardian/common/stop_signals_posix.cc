#include <signal.h>

#include <cerrno>

#include "base/os/error.h"
#include "guardian/common/stop_signals.h"

namespace selk::guardian {
namespace {

void on_signal(int signal) {
  ConsoleEvent event = ConsoleEvent::kInterrupt;
  if (signal == SIGQUIT) event = ConsoleEvent::kBreak;
  if (signal == SIGHUP) event = ConsoleEvent::kClose;
  if (signal == SIGTERM) event = ConsoleEvent::kShutdown;
  console_ctrl_handler(event);
}

}  // namespace

base::Status install_console_ctrl_handler() {
  // The flag is touched first so that its static initialisation never runs inside the handler.
  stop_requested().load();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
    if (sigaction(signal, &action, nullptr) != 0) return base::Error(base::os_error_text(errno));
  }
  return base::ok_status();
}

}  // namespace selk::guardian
