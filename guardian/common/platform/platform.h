// The guardian's one way to the operating system: the `Platform` a run builds once and hands to
// its GuardianState, which owns it. The Windows platform changes the system; the development
// platform (dev_platform.h) changes nothing; tests use testing/fake_platform.h.
//
// Thread: every call is made with the guardian state's lock held (a pipe request, a ticker tick),
// or on the start-up thread before the state is shared, except the protection work and the
// Lockdown facts: apply_protection, check_and_repair, take_report_outdated, original_dns,
// uninstall and release_acls are made one at a time under the state's ProtectionWork lock, the
// first four with the state lock let go, so that they may run beside the other calls; the facts
// are collected with the state lock let go. No call may block without bound: tool runs carry a
// time limit (tool_runner.h), and the launches of the app and of the shield must return within a
// bounded time (they start a process and do not wait for it). Implementations report failures as values and
// never throw on purpose; a call that throws anyway poisons the state lock (base/poisonable.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/net/ip_address.h"
#include "base/result.h"
#include "guardian/common/lockdown/lockdown_facts.h"
#include "guardian/common/state/tamper.h"
#include "vantle/config/protection_policy.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

// The user signed in at the console and the number of their session.
struct ConsoleSession {
  std::string user;
  uint32_t session_id = 0;

  friend bool operator==(const ConsoleSession&, const ConsoleSession&) = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // "LocalSystem service", or "dev run under {root}, no privileged actions".
  virtual std::string identity() const = 0;

  // The active console session, or none while nobody is signed in (the sign-in screen).
  virtual std::optional<ConsoleSession> console_session() = 0;

  // Starts the app as the session's user in that session. Success: a short description of what
  // was started; failure: the failing step and the system's sentence.
  virtual base::Result<std::string> launch_app(const ConsoleSession& session) = 0;

  // Ends a shield it still holds, then starts the shield window with `text` in the session.
  virtual base::Status launch_shield(const ConsoleSession& session, const std::string& text) = 0;

  // Ends the shield it holds and forgets the launch. The shield is gone afterwards whatever the
  // status says: a failure only tells the log what went wrong on the way.
  virtual base::Status stop_shield() = 0;

  // Whether the shield it launched still runs; false when none was launched.
  virtual bool shield_running() = 0;

  // The DNS servers the adapters had before the guardian pointed them at itself; may be empty.
  virtual std::vector<base::net::IpAddress> original_dns() = 0;

  // Makes the system match `policy` (the DNS-paused copy) and appends one item per protection
  // step, in the order "dns.system_settings", "dns.block_other_resolvers", "dns.block_encrypted",
  // the browser items, "hardening.block_uninstall", "hardening.no_safe_boot",
  // "hardening.admin_settings", "hardening.no_debugging", "apps". A step that fails is an item in
  // state failed, needs_setup or unsupported with its detail, never an error.
  virtual void apply_protection(const vantle::ProtectionPolicy& policy,
                                std::vector<vantle::AppliedItem>& items) = 0;

  // Re-checks what the last application put in place and repairs what was undone; one event per
  // repair, in the order made.
  virtual std::vector<TamperEvent> check_and_repair(const vantle::ProtectionPolicy& policy,
                                                    int64_t now_ms) = 0;

  // True once after check_and_repair changed what the last apply_protection reported (a protection
  // that had failed is in force again); the caller then rebuilds its protection report.
  virtual bool take_report_outdated() { return false; }

  // Whether this boot of the system is a Safe Mode boot. The one source of that fact.
  virtual bool in_safe_mode() = 0;

  // The accounts and disk encryption Lockdown plans are built from; fails with a sentence, such as
  // "nobody is signed in at the console". A platform that cannot tell says so. Called with the
  // state lock let go, perhaps beside the other calls: it only reads the system.
  virtual base::Result<Facts> lockdown_facts() {
    return base::Error("this platform cannot collect the Lockdown facts");
  }

  // Whether this platform only rehearses (a development run): Lockdown plans are then recorded and
  // logged, never run, and the audit checks nothing.
  virtual bool is_dry_run() const { return false; }

  // Removes the guardian from the system.
  virtual base::Status uninstall() = 0;

  // Gives the guardian's folders and service their normal access rights back, so that an
  // elevated installer can replace them.
  virtual base::Status release_acls() = 0;
};

}  // namespace selk::guardian
