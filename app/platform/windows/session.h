// The seam to the Windows session and service queries behind the sensor's permission rows and its
// lock-screen test. The Windows implementation is session_win.cc (Windows build only); tests use
// testing/fake_sessions.h. Every query answers a plain value and never fails: a failed call gives
// the value named below. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace selk::app::platform {

// What the console session query gives when no session is attached to the physical console.
inline constexpr std::uint32_t kNoConsoleSession = 0xFFFFFFFF;

// The name of the guardian's service in the service control manager.
inline constexpr std::string_view kGuardianServiceName = "SelkGuardian";

// A service as the service control manager reports it, folded into what the person is told.
enum class ServiceState : std::uint8_t {
  kNotInstalled,  // the manager says the service does not exist
  kStarting,      // start or continue pending
  kRunning,
  kNotRunning,  // stopped, stopping, pausing or paused
  kUnknown,     // the manager or the service could not be opened, or the query failed
};

// The state for a service status's current-state number (1 stopped … 7 paused); kUnknown for any
// other number.
ServiceState service_state_from_status(std::uint32_t current_state);

class Sessions {
 public:
  virtual ~Sessions() = default;
  // The session this process runs in; 0 when it cannot be read.
  virtual std::uint32_t own_session() const = 0;
  // The session attached to the physical console; kNoConsoleSession when there is none.
  virtual std::uint32_t console_session() const = 0;
  // True only when the session query of this process's session answers a well-formed extended
  // record that says "locked"; any failure counts as unlocked.
  virtual bool session_locked() const = 0;
  // The state of the named service (connect and status-query rights only).
  virtual ServiceState service_state(std::string_view service_name) const = 0;
};

// The Windows implementation. Windows build only.
std::unique_ptr<Sessions> system_sessions();

}  // namespace selk::app::platform
