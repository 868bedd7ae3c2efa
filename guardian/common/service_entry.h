// The guardian as a Windows service: what the service entry reports to the service manager, how
// its control handler answers, and how the end of a run becomes the service's exit codes. The
// service manager itself is behind a small interface, so that the entry's logic is the same for
// the real manager and for tests.
//
// The service accepts only the shutdown control: a stop through the service manager is refused
// by the manager itself, and the guardian ends only at shutdown, when its own run ends (an upgrade
// restart, an uninstall) or on an error. A run that failed, or that ended for an upgrade restart,
// stops with the service-specific code 1 (Win32 code 1066), which the manager's failure actions
// answer by starting the service again; any other end stops with 0.
//
// Thread: service_main_body on the service's own thread; service_control_handler on the thread of
// the dispatcher, touching only the process-wide stop flag.
#pragma once

#include <cstdint>
#include <functional>

#include "base/result.h"

namespace selk::guardian {

inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kAcceptShutdown = 0x4;
inline constexpr uint32_t kServiceSpecificError = 1066;
inline constexpr uint32_t kServiceWaitHintMs = 15'000;

inline constexpr uint32_t kControlInterrogate = 4;
inline constexpr uint32_t kControlShutdown = 5;
inline constexpr uint32_t kControlPreshutdown = 15;
inline constexpr uint32_t kCallNotImplemented = 120;

// The service status record, its seven fields in the system's order.
struct ServiceStatusReport {
  uint32_t service_type = kServiceWin32OwnProcess;
  uint32_t current_state = kServiceStopped;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_exit_code = 0;
  uint32_t checkpoint = 0;
  uint32_t wait_hint = kServiceWaitHintMs;

  friend bool operator==(const ServiceStatusReport&, const ServiceStatusReport&) = default;
};

// RUNNING, accepting shutdown only.
ServiceStatusReport running_report();
// STOPPED with the exit codes for how the run ended: an error (logged "the guardian stopped on an
// error: {text}") or a requested restart gives 1066 and 1; otherwise 0 and 0.
ServiceStatusReport stopped_report(const base::Status& run, bool restart_requested);

// SHUTDOWN and PRESHUTDOWN set STOP_REQUESTED and answer 0; INTERROGATE answers 0; every other
// control answers 120 (not implemented) and changes nothing. Never reports a status itself.
uint32_t service_control_handler(uint32_t control);

// The service manager as the entry sees it.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Registers service_control_handler; "IO error in winapi call" when the manager refuses.
  [[nodiscard]] virtual base::Status register_control_handler() = 0;
  // A failure to report is ignored: there is no one else to tell.
  virtual void report(const ServiceStatusReport& status) = 0;
};

// The service entry: the handler registered (on failure the log line "service control handler:
// {error}" and no status at all), RUNNING reported, `run` carried out on this thread, then STOPPED
// reported with the codes stopped_report chooses from the run's result and RESTART_REQUESTED.
void service_main_body(ServiceManager& manager, const std::function<base::Status()>& run);

// Hands the process to the service manager as the service "SelkGuardian", with service_main_body
// over the real manager and `run` as the service's run; returns once the service has reported
// STOPPED. Fails when the dispatcher cannot start, which is what a start from a console gives:
// Windows "IO error in winapi call"; POSIX, which has no service manager, "there is no service
// manager on this system". Main thread, once.
[[nodiscard]] base::Status run_service_dispatcher(std::function<base::Status()> run);

}  // namespace selk::guardian
