// The guardian's own Windows service as the rest of the guardian asks about it: whether it exists,
// its state and process, starting it, registering it, and reading or replacing its permissions
// (DACL); and the two comparisons those callers need, of DACL texts and of Windows paths.
//
// Error texts come in two styles. What goes through the service layer (service_exists,
// start_guardian_service, the registration's opening of the manager) names a failed system call
// by the fixed text "IO error in winapi call", without its number. What calls Windows directly
// (the permission operations) shows "{call}: {system message} (os error {n})".
//
// POSIX has no service manager: the service never exists, its state is none, its permissions
// cannot be read, and whatever would change the system fails with kNoServiceManager.
//
// None of these operations logs, keeps state or leaves a handle open, on any path; any thread may
// call them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "guardian/common/service_entry.h"

namespace selk::guardian {

inline constexpr std::string_view kServiceLayerError = "IO error in winapi call";
inline constexpr std::string_view kNoServiceManager =
    "the SelkGuardian service exists only on Windows; on this system use `install --dry-run` or `--root DIR`";
inline constexpr std::string_view kServiceDisplayName = "Selk Guardian";
inline constexpr std::string_view kServiceDescription =
    "Keeps Selk Vantle running and the household's protection in force. Removing it needs the access gate in "
    "Selk Vantle.";

// A service state as the service manager reports them (1 to 7, kServiceStopped and
// kServiceRunning among them), or none.
inline constexpr uint32_t kServiceStateNone = 0;

// The service's registration: its name, how it starts and what it runs. The account is always
// LocalSystem (no account name or password is given), start automatic, own process, error control
// normal, no group, tag or dependencies.
struct GuardianServiceInfo {
  std::string name;
  std::string display_name;
  std::string image_path;  // the command line: the quoted executable and `service`
  std::string description;
  uint32_t failure_reset_s = 86'400;
  std::vector<uint32_t> restart_delays_ms = {1'000, 5'000, 10'000};

  friend bool operator==(const GuardianServiceInfo&, const GuardianServiceInfo&) = default;
};

GuardianServiceInfo guardian_service_info(const std::string& installed_exe);

// The five sc.exe command lines that describe the registration (create, description, failure
// actions, failure flag, start). Texts for the record only: the registration itself goes through
// the service manager.
std::vector<std::string> service_registration_commands(const std::string& installed_exe);

// Whether two DACL texts grant the same: each reduced to its DACL (after the first "D:", before a
// ")S:"), split into entries of type, right codes and upper-cased trustee, compared as sets.
// Pieces of fewer than six fields (the flags such as PAI) are skipped; a right given as "0x…" or
// of odd length is kept whole, lower-cased.
bool service_dacl_matches(std::string_view actual, std::string_view expected);

// Two paths as Windows compares them: a "\\?\" prefix dropped, "/" read as "\", trailing "\"
// removed, letters lower-cased (full Unicode).
bool same_path(std::string_view a, std::string_view b);

// The system's operations on the SelkGuardian service.
//   - service_state: the current state, 1 to 7; every failure, a missing service included, is none.
//   - service_exists: false only for a service the manager does not know (1060); another failure
//     is an error in the service layer's style.
//   - start_guardian_service: success without a request when it already runs; otherwise a start
//     request, failing with "start SelkGuardian: {text}" (the manager or service not opened: the
//     service layer's text alone).
//   - read_service_sddl: the DACL as SDDL ("" for a null text); nothing on any failure.
//   - set_service_sddl: the DACL set from SDDL; "security descriptor: …", "OpenSCManager: …",
//     "OpenService: …" or "SetServiceObjectSecurity: …" on failure.
uint32_t service_state();
[[nodiscard]] base::Result<bool> service_exists();
[[nodiscard]] base::Status start_guardian_service();
std::optional<std::string> read_service_sddl();
[[nodiscard]] base::Status set_service_sddl(std::string_view sddl);
// Whether this system has a service manager (false on POSIX).
bool service_manager_available();
// The process id of the running service; none when it does not run or cannot be asked.
std::optional<uint32_t> service_process_id();
// A connection to the service manager held for as long as the result lives (nothing on POSIX).
// Wine's manager loses sight of a service created through a process's connection once that
// process's last connection closes; the install flow holds one across its steps.
std::shared_ptr<void> hold_service_manager();
// ServiceControl::register_service over the system's manager.
[[nodiscard]] base::Result<std::string> register_with_service_manager(const GuardianServiceInfo& info);

// What the install flow does with the service manager, behind one seam so that its decisions can
// be tried against a fake.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // Whether this system has a service manager at all.
  virtual bool available() = 0;
  virtual uint32_t state() = 0;
  // The process id of the running service; none when it does not run or cannot be asked.
  virtual std::optional<uint32_t> process_id() = 0;
  [[nodiscard]] virtual base::Status start() = 0;
  // The service's DACL as SDDL; none when it cannot be read.
  virtual std::optional<std::string> sddl() = 0;
  // Updates the service's configuration when it opens, else creates it; then description,
  // failure actions and their flag. The word "updated" or "created". Failures: "service manager:
  // {text}", "update SelkGuardian (is the upgrade window open?): {text}", "create SelkGuardian:
  // {text}", "description: {text}", "failure actions: {text}", "failure flag: {text}".
  [[nodiscard]] virtual base::Result<std::string> register_service(const GuardianServiceInfo& info) = 0;
};

// The system's service manager, holding a connection to it for the object's life.
std::unique_ptr<ServiceControl> new_system_service_control();

}  // namespace selk::guardian
