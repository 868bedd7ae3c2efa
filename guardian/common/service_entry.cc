#include "guardian/common/service_entry.h"

#include "guardian/common/state/log.h"
#include "guardian/common/stop_signals.h"

namespace selk::guardian {

ServiceStatusReport running_report() {
  ServiceStatusReport report;
  report.current_state = kServiceRunning;
  report.controls_accepted = kAcceptShutdown;
  return report;
}

ServiceStatusReport stopped_report(const base::Status& run, bool restart_requested) {
  ServiceStatusReport report;
  if (!run.ok()) log_line("the guardian stopped on an error: " + run.error().message());
  if (!run.ok() || restart_requested) {
    report.win32_exit_code = kServiceSpecificError;
    report.service_exit_code = 1;
  }
  return report;
}

uint32_t service_control_handler(uint32_t control) {
  switch (control) {
    case kControlShutdown:
    case kControlPreshutdown:
      stop_requested().store(true);
      return 0;
    case kControlInterrogate:
      return 0;
    default:
      return kCallNotImplemented;
  }
}

void service_main_body(ServiceManager& manager, const std::function<base::Status()>& run) {
  base::Status registered = manager.register_control_handler();
  if (!registered.ok()) {
    log_line("service control handler: " + registered.error().message());
    return;
  }
  manager.report(running_report());
  const base::Status ran = run();
  manager.report(stopped_report(ran, restart_requested().load()));
}

}  // namespace selk::guardian
