// What the guardian's console commands (status, selftest, prepare-upgrade, uninstall, shield) reach
// on the machine they run on: the pipe client of the installed guardian, the service manager, the
// registry and adapters, the local resolver, the passing of time and the shield window. The
// commands are written once against this interface; the Windows one is guardian/windows/
// (console_system.cc), the POSIX one (console_system_posix.cc) has no service manager, registry or
// window and says so; tests hand the commands a fake.
//
// Thread: the console's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "guardian/common/platform/windows_system.h"
#include "guardian/common/state/paths.h"
#include "vantle/guardian_client/guardian_client.h"

namespace selk::guardian {

// A Windows service's current state, numbered as the service manager reports it.
enum class ServiceState : uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

// The state for a raw current-state value 1 to 7; none for anything else.
std::optional<ServiceState> service_state_from_raw(uint32_t raw);
// "None", or the state's name inside "Some(" and ")": "Some(Running)", "Some(StopPending)".
std::string service_state_text(const std::optional<ServiceState>& state);

// The client, the canary probe and the clock have one portable form, which both platforms use.
class ConsoleSystem {
 public:
  virtual ~ConsoleSystem() = default;

  // A client of the installed guardian's pipe (`paths.pipe_name`), saying "cli:{version}" in its
  // hello and checking who serves the pipe as the app does: the installed program (`guardian_exe`)
  // when it exists. Fails with the system's sentence when the client cannot start.
  virtual base::Result<std::shared_ptr<vantle::GuardianClient>> guardian_client(const GuardianPaths& paths);

  // Whether the guardian's service is registered; an error when the service manager cannot say.
  virtual base::Result<bool> service_exists() = 0;
  // The service's state; none when it is missing or the service manager cannot be asked.
  virtual std::optional<ServiceState> service_state() = 0;
  // The service's DACL as SDDL; none when it cannot be read.
  virtual std::optional<std::string> read_service_sddl() = 0;

  // Registry values under HKEY_LOCAL_MACHINE and the network adapters.
  virtual WindowsSystem& windows_system() = 0;

  // Whether the resolver on 127.0.0.1:53 answers the encrypted-DNS canary with a name error
  // (canary_probe.h); blocks at most 2 s.
  virtual bool resolver_refuses_canary();

  // The clock of the command's waits, which pause the main thread.
  virtual const base::Clock& clock();

  // Shows the shield window (shield_window.h) until the window's message loop ends. `text` none:
  // only the background is painted. Returns the command's exit code (0 when the loop ended, 1 when
  // the window could not be made); where there is no such window, says so on `err` and returns 1.
  virtual int32_t run_shield(const std::optional<std::string>& text, std::ostream& err) = 0;
};

// The console system of the platform this program is built for.
std::unique_ptr<ConsoleSystem> new_console_system();

}  // namespace selk::guardian
