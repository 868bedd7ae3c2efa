// The guardian's shared state: one value for the whole run, behind one mutex once the start-up has
// shared it (`GuardianCell`): the gate, the approved settings, the watchdog's bookkeeping, the
// policy in force and the last protection report, the tamper records, the needs, the console
// session, the seat, the domain database, the platform (owned) and the resolver's cells.
//
// A holder that fails while it holds the lock (an exception out of a platform call) poisons it:
// the ticker and the seat thread then end and the stop leaves out what it would read.
//
// Also `Approved`, the household-approved copy of the app's governed settings (settings.json).
//
// Thread: every read and write holds the state's mutex, or runs on the start-up thread before any
// other thread exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/json.h"
#include "base/poisonable.h"
#include "domaindb/domain_db.h"
#include "guardian/common/dns/resolver.h"
#include "guardian/common/gate/gate_file.h"
#include "guardian/common/gate/schedule_clock.h"
#include "guardian/common/platform/platform.h"
#include "guardian/common/state/paths.h"
#include "guardian/common/state/tamper.h"
#include "guardian/common/watch/watch_state.h"
#include "vantle/config/protection_policy.h"
#include "vantle/config/seat_config.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

inline constexpr std::string_view kSeatFile = "seat.json";
inline constexpr std::string_view kApprovedFile = "settings.json";
inline constexpr std::string_view kPolicyFile = "policy.json";

struct Approved {
  base::json::Value settings;  // the approved governed settings as proposed; null before the first
  uint64_t version = 0;        // raised by one on every approval
  std::string hash;            // the settings hash of `settings` when they were approved; empty at first
  std::optional<uint64_t> policy_version;  // the household policy version they came with

  friend bool operator==(const Approved&, const Approved&) = default;
};

constexpr auto json_record(base::json::Tag<Approved>) {
  namespace json = base::json;
  return json::record<Approved>("Approved", json::defaulted("settings", &Approved::settings),
                                json::defaulted("version", &Approved::version),
                                json::defaulted("hash", &Approved::hash),
                                json::optional_null("policy_version", &Approved::policy_version));
}

// The domain database of a run and where it came from ("device file" or "curated rules").
struct LoadedDomainDb {
  std::shared_ptr<const domaindb::DomainDb> database;
  std::string label;
};

// The platform's protection work: apply_protection, check_and_repair, take_report_outdated,
// original_dns, uninstall and release_acls share the state of the platform's protection object,
// and the first two run tools for minutes. Whoever calls them holds `mu`. A holder never waits for
// the state lock, so `mu` is taken either with the state lock let go (run_unlocked: the protection
// steps) or with it held (a one-off uninstall or release, which then waits for a running step).
struct ProtectionWork {
  std::mutex mu;
  uint64_t applications = 0;  // guarded by mu: apply_protection calls made, counted as made
};

struct GuardianState {
  GateFile gate;
  int64_t gate_saved_ms = 0;  // the last save of gate.json
  Approved approved;
  WatchState watch;  // the app watchdog's bookkeeping
  GuardianPaths paths;
  vantle::ProtectionPolicy policy;             // in force
  vantle::ProtectionReport report;             // the last one built; empty until the start-up's first build
  TamperRecords tamper;                        // recent events, the numbered feed and the upload queue
  std::vector<std::string> needs;              // what the person still has to do
  std::optional<ConsoleSession> console;       // the console user and session seen last
  std::optional<vantle::SeatCredential> seat;  // secret: its device token
  std::optional<std::string> app_version;
  std::optional<std::string> reported_settings_hash;  // the app's hash last found to differ
  std::optional<std::string> shield_shown;
  std::optional<vantle::ProtectionPolicy> household_policy;
  // The household's policy document as the guardian's own seat round last fetched it; the one
  // witness a household proposal of the app is checked against. None until fetched, and without a
  // seat.
  std::optional<base::json::Value> household_document;
  std::unique_ptr<const ScheduleClock> schedule_check;  // none: no scheduled window is ever open
  std::optional<LoadedDomainDb> domain_db;  // loaded by the first protection report; kept for the run
  std::unique_ptr<Platform> platform;       // the run's one way to the system
  // Shared so that a holder keeps it while the state lock is let go.
  std::shared_ptr<ProtectionWork> protection_work = std::make_shared<ProtectionWork>();
  uint64_t report_application = 0;              // the ProtectionWork application `report` was built from
  std::optional<dns::ResolverShared> resolver;  // set when the run has listen addresses
  int64_t shield_check_after_ms = 0;
  int64_t seal_retry_after_ms = 0;
  bool resolver_running = false;
  bool uninstall_requested = false;
  bool restart_requested = false;
  bool shield_launched = false;
  bool seat_round_now = false;  // asks the seat thread for a round at once
  // Runs slow work that needs nothing of the state (a Lockdown plan's tool runs) with the state's
  // lock let go meanwhile; share_guardian_state sets it. Before the state is shared no lock is
  // held, and the work runs in place. The caller re-reads what it needs of the state afterwards.
  std::function<void(const std::function<void()>&)> run_unlocked = [](const std::function<void()>& work) {
    work();
  };
};

// The state once the start-up has shared it: the run, every pipe session, the ticker and the seat
// thread hold a reference, and every reader and writer holds its lock.
using GuardianCell = base::PoisonableCell<GuardianState>;

// Shares `state` as a run does: the cell, and the state's run_unlocked letting go of its lock.
inline std::shared_ptr<GuardianCell> share_guardian_state(GuardianState state) {
  auto cell = std::make_shared<GuardianCell>(std::move(state));
  GuardianCell* shared = cell.get();  // owned by the cell, whose value holds it
  cell->lock()->run_unlocked = [shared](const std::function<void()>& work) { shared->unlock_while(work); };
  return cell;
}

// record_tamper on the state's tamper records, saving the queue into its state folder.
inline void record_tamper(GuardianState& state, TamperEvent event) {
  record_tamper(state.tamper, state.paths.state_dir, std::move(event));
}

// save_gate_file of the state's gate into its state folder; `gate_saved_ms` becomes `now_ms`.
inline void save_gate_file(GuardianState& state, int64_t now_ms) {
  save_gate_file(state.gate, state.paths.state_dir, now_ms, state.gate_saved_ms);
}

}  // namespace selk::guardian
