#include <windows.h>

#include "base/os/error.h"
#include "guardian/common/stop_signals.h"

namespace selk::guardian {
namespace {

BOOL WINAPI on_console_event(DWORD type) {
  ConsoleEvent event = ConsoleEvent::kInterrupt;
  if (type == CTRL_BREAK_EVENT) event = ConsoleEvent::kBreak;
  if (type == CTRL_CLOSE_EVENT) event = ConsoleEvent::kClose;
  if (type == CTRL_LOGOFF_EVENT) event = ConsoleEvent::kLogoff;
  if (type == CTRL_SHUTDOWN_EVENT) event = ConsoleEvent::kShutdown;
  return console_ctrl_handler(event) ? TRUE : FALSE;
}

}  // namespace

base::Status install_console_ctrl_handler() {
  stop_requested().load();
  if (!SetConsoleCtrlHandler(on_console_event, TRUE))
    return base::Error(base::os_error_text(static_cast<int>(GetLastError())));
  return base::ok_status();
}

}  // namespace selk::guardian
