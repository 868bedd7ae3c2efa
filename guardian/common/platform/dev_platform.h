// The platform of a development run, on Linux and under Wine alike: it changes nothing on the
// system. Every operation that would act is dry: it logs "dry-run: {what it would do}" and counts
// as done (the app and shield launches, the shield's end, the uninstall, the release of the
// permissions). Protection steps are never claimed: a step the policy asks for is `unsupported`
// with the detail "a development run changes nothing", one it does not ask for is off or left
// out as on Windows. The console is the user running the run, in session 1, so that the watchdog
// behaves as on a PC with someone signed in. No original DNS servers, no repairs, no Safe Mode.
//
// Thread: as Platform; the object keeps its one flag (a launched shield) for the caller's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "guardian/common/platform/platform.h"

namespace selk::guardian {

inline constexpr std::string_view kDevRunChangesNothing = "a development run changes nothing";
inline constexpr std::string_view kDevLockdownFactsFile = "lockdown-facts.json";

// The facts a development run rehearses Lockdown with: lockdown-facts.json in its root. None when
// the file is missing; "lockdown facts: {error}" when it cannot be read or is no Facts record.
std::optional<base::Result<Facts>> dev_lockdown_facts(const std::string& root);

class DevPlatform final : public Platform {
 public:
  // `root` is the run's root folder, named in `identity`; `user` the console's user.
  DevPlatform(std::string root, std::string user);

  std::string identity() const override;
  std::optional<ConsoleSession> console_session() override;
  base::Result<std::string> launch_app(const ConsoleSession& session) override;
  base::Status launch_shield(const ConsoleSession& session, const std::string& text) override;
  base::Status stop_shield() override;
  bool shield_running() override { return shield_launched_; }
  std::vector<base::net::IpAddress> original_dns() override { return {}; }
  void apply_protection(const vantle::ProtectionPolicy& policy,
                        std::vector<vantle::AppliedItem>& items) override;
  std::vector<TamperEvent> check_and_repair(const vantle::ProtectionPolicy&, int64_t) override { return {}; }
  bool in_safe_mode() override { return false; }
  // The Facts in lockdown-facts.json of the root when there is one (so a run can rehearse apply and
  // break glass), else "nobody is signed in at the console"; an unreadable file names its error.
  base::Result<Facts> lockdown_facts() override;
  bool is_dry_run() const override { return true; }
  base::Status uninstall() override;
  base::Status release_acls() override;

 private:
  std::string root_;
  std::string user_;
  bool shield_launched_ = false;
};

}  // namespace selk::guardian
