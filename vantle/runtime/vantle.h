// The app's one runtime object. Opened once at start-up on the app-data folder, it lives until the
// process ends and owns the settings store, the access gate and settings authority, the judge, the
// engine the front end and the monitor share, and the app version; every command, the guardian
// link, the monitor and the household seat reach the app's state through it.
//
// Locks: each slot has its own, held only to copy or swap the slot's handle (the engine's also
// while the engine is built, fed or given a note); no operation holds two, and gate, authority and
// judge calls run on copied handles with no slot lock held. A judge is built with no lock held and
// only swapped in under the judge lock. A holder that fails (an exception
// unwinding through the lock) poisons it, and then: reading the judge yields a placeholder judge
// that is not stored and writing it keeps the old one; the engine slot answers "poisoned lock:
// another task failed inside" and changes nothing; reading the app version yields "" and writing
// it does nothing. The gate and authority locks only ever guard a handle copy or swap, so finding
// one poisoned is a fatal internal error: the process logs it and stops.
//
// Any thread may call any operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/json.h"
#include "base/local_time.h"
#include "base/mutex.h"
#include "base/os/data_protection.h"
#include "base/os/thread.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "engine/engine.h"
#include "engine/pact.h"
#include "inference/calls/decider_client.h"
#include "vantle/access/access_gate.h"
#include "vantle/access/local_gate.h"
#include "vantle/access/settings_authority.h"
#include "vantle/config/vantle_config.h"
#include "vantle/records/protection_report.h"
#include "vantle/runtime/device.h"
#include "vantle/runtime/household_reports.h"
#include "vantle/runtime/judge_factory.h"
#include "vantle/runtime/local_model_hooks.h"
#include "vantle/runtime/monitor_state.h"
#include "vantle/runtime/tick_state.h"
#include "vantle/seat/convex.h"
#include "vantle/seat/seat_sync_status.h"
#include "vantle/sites/site_db_cache.h"
#include "vantle/store/config_patch.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";
inline constexpr std::string_view kNotOpenText = "the Vantle is not open yet";
inline constexpr std::string_view kNoGuidelinesText = "no guidelines configured";
inline constexpr std::int64_t kEscalationHoldBaseMs = 90'000;

// The live preview's encoder: a frame as JPEG of the given width in Base64; none when it cannot.
// Built only from an encoding function: there is no default one.
class PreviewEncoder {
 public:
  using Encode = std::function<std::optional<std::string>(const CapturedFrame& frame, std::uint32_t width)>;

  explicit PreviewEncoder(Encode encode) : encode_(std::move(encode)) {}

  std::optional<std::string> operator()(const CapturedFrame& frame, std::uint32_t width) const {
    return encode_(frame, width);
  }
  explicit operator bool() const { return static_cast<bool>(encode_); }

 private:
  Encode encode_;
};

// The collaborators the product needs and that have no stand-in in it. The app fills every member
// (app/vantle_runtime.cc), tests take the inert ones of vantle/runtime/testing. No member has a
// default, so services that leave one out do not compile; one given empty on purpose stops the
// process at `Vantle::open`.
struct VantleServices {
  // The judge for the settings (judge_factory.h).
  JudgeFactory judges;
  // The on-device model operations a settings change and the decider test run first.
  LocalModelHooks local_models;
  // The live preview's encoder.
  PreviewEncoder encode_jpeg_base64;
};

// What else the runtime is built with: each member defaults to the system's own.
struct VantleOptions {
  const base::Clock* clock = &base::SystemClock::instance();  // also the monitor's and the seat sync's sleeps
  base::UtcOffsetFn utc_offset = base::local_utc_offset_ms;
  const base::DataProtection* protection = nullptr;  // null: the user's own data protection
  // One pass of the monitor; the loop runs it every cycle that is not paused.
  MonitorTick monitor_tick = monitor_tick_default();
  // The household reports the monitor starts: empty members are the runtime's own reporters.
  HouseholdReports household;
  // The household backend calls' transport (tests) and the screenshots' JPEG encoder.
  ConvexOptions convex;
  FrameEncoder encode_frame = household_frame_encoder();
  // The decider test's clients: their transport, clock and records (tests give fakes).
  inference::DeciderClientOptions decider_clients;

  // The monitor's tick (monitor_tick.h).
  static MonitorTick monitor_tick_default();
};

// The product's preview encoder: the frame scaled down to the width asked (never enlarged) and
// compressed as JPEG at quality 80, in standard Base64; none for a frame whose buffer does not
// match its dimensions.
PreviewEncoder preview_jpeg_encoder();

// The first collaborator given empty in `services`, then the first of the system's own parts
// blanked in `options` ("judges.build", "local_models.nuvel_load", "encode_jpeg_base64",
// "encode_frame", ...), or none.
std::optional<std::string_view> missing_collaborator(const VantleServices& services,
                                                     const VantleOptions& options);

// The engine for `pact` and `judge`: the pact's "site:" rules replaced by the built-in site rules
// (its other rules keep their order), an escalation hold base of 90,000 ms.
std::unique_ptr<engine::Engine> new_engine_for_pact(engine::Pact pact, JudgeHandle judge);

// The commitment strength that goes with a strictness: gentle soft, firm firm, strict bonded.
engine::CommitmentStrength commitment_for(Firmness strictness);

class Vantle : public std::enable_shared_from_this<Vantle> {
 public:
  // Builds the runtime on `data_dir`: creates the folder (a failure is ignored: later writes
  // report their own errors), the settings store on vantle.json, the local gate on gate.json, the
  // local settings authority and the placeholder judge; then reloads once, ignoring the answer.
  // Never fails; a collaborator given empty is a fault of the build, and the process stops with
  // "selk: internal error: the runtime was opened without its {name}".
  static std::shared_ptr<Vantle> open(std::string data_dir, VantleServices services,
                                      VantleOptions options = {});

  Vantle(const Vantle&) = delete;
  Vantle& operator=(const Vantle&) = delete;

  const std::string& data_dir() const { return data_dir_; }
  const std::shared_ptr<VantleConfigStore>& store() const { return store_; }
  const base::Clock& clock() const { return *options_.clock; }
  const VantleServices& services() const { return services_; }
  const VantleOptions& options() const { return options_; }

  // The current settings (the store's cached copy).
  VantleConfig config() { return store_->load(); }

  std::shared_ptr<AccessGate> gate() EXCLUDES(gate_lock_);
  std::shared_ptr<SettingsAuthority> authority() EXCLUDES(authority_lock_);
  // Replaces the gate, then the authority (the guardian link, once, when a guardian answers).
  void install_authorities(std::shared_ptr<AccessGate> gate, std::shared_ptr<SettingsAuthority> authority)
      EXCLUDES(gate_lock_, authority_lock_);

  JudgeHandle judge() EXCLUDES(judge_lock_);

  // Rebuilds the judge from the stored settings, and the engine when the pact they make differs
  // from the engine's: it comes from the intention alone (mode self, the settings' strictness, no
  // clauses) and replaces any other engine, also one the front end made. An engine whose pact is
  // the same stays, with its ladder, open episode and ledger, and takes the new judge. Fails with "no
  // guidelines configured" (the engine slot is then empty) when the intention is only white space, with the
  // compile error (the engine stays), or with "poisoned lock: another task failed inside".
  base::Status reload() EXCLUDES(judge_lock_, engine_lock_);
  // Replaces the engine with one for `pact` and the current judge.
  base::Status create_engine(const engine::Pact& pact) EXCLUDES(judge_lock_, engine_lock_);
  bool has_engine() EXCLUDES(engine_lock_);
  // Runs `fn` on the engine slot (empty or not) with the engine lock held. Fails, without calling
  // `fn`, with "poisoned lock: another task failed inside".
  base::Status with_engine(const std::function<void(std::unique_ptr<engine::Engine>& slot)>& fn)
      EXCLUDES(engine_lock_);

  std::string app_version() EXCLUDES(version_lock_);
  void set_app_version(std::string version) EXCLUDES(version_lock_);

  // Whether `password` (exactly as given) is the stored gate password; false without one. Wrong
  // answers are counted in memory under the gate's own lock-out rule (WrongAnswers): while locked
  // out the check fails with the lock-out sentence without looking at the password. Each check is
  // counted as wrong before the hash, so checks at the same moment cannot outrun the lock-out; a
  // right answer then resets the count (and lifts a lock-out its own count set) and opens nothing.
  base::Result<bool> verify_password(std::string_view password);

  // The access status of the gate in the slot (see access_status.h). Never fails.
  base::json::Value access_status();

  // The front end's one way to change the stored settings. Checks, in order, refuse: undoing a
  // completed set-up, turning live text off under the on-device decision model, a device package
  // the household did not offer, a governed change on a paired PC, and a local decider the app
  // cannot honour (each with its sentence); then the on-device models are prepared, a governed
  // change goes through the settings authority (with a "loosen_settings" ticket when the gate
  // gives one) and the rest is stored. Then only what the stored change reaches is rebuilt: the
  // judge when a setting it reads changed (or set-up was completed), the engine only when its pact
  // changed (otherwise it keeps its ladder, episode and ledger). A refusal before the authority
  // leaves the settings file as it was.
  base::Result<VantleConfig> update_config(const ConfigPatch& patch);

  // The front end's decider test, for `given` (the decider being edited) or the stored one. A PC
  // whose household relays the decider tests the household's decider, whatever is given. Otherwise
  // a blank key of `given` takes the stored one only with the provider and the endpoint's origin
  // unchanged. A remote decider answers its connection test's object; the on-device one
  // {"ok": true, "latency_ms"} once the image classifier and the decision model pass their checks.
  // A client that cannot be built answers {"ok": false, "error", "code"} with its code word, an
  // on-device failure with "local_unavailable". Never fails; changes nothing.
  base::json::Value test_decider(const std::optional<inference::DeciderConfig>& given);

  // Monitor control. Starts and stops are atomic and one at a time: at most one monitor loop
  // runs. `start_monitor` stops and joins a running monitor first, then starts the thread
  // `selk-monitor` on a fresh state that keeps the previous pause (the preview switch starts
  // off); fails with the system's text when the thread cannot start (the fresh state stays). A
  // start that arrives while another is under way answers with that one's outcome (its `device`
  // and `sink` are dropped).
  base::Status start_monitor(Device device, std::shared_ptr<MonitorSink> sink) EXCLUDES(state_lock_);
  // Asks the loop to stop and waits for it (a stop is seen within a step of the loop's wait);
  // only the control lock is held meanwhile. Nothing to do without a monitor.
  void stop_monitor() EXCLUDES(state_lock_);
  bool monitor_running();
  // Paused for `minutes` (at most 1,440) or without end; with an engine, the timeline note
  // "Monitoring paused by the person.".
  void pause_monitor(std::optional<std::uint64_t> minutes);
  // Not paused; with an engine, the note "Monitoring resumed.".
  void resume_monitor();
  // May the person pause now? A paired PC only by its household's `allow_local_pause`
  // ("managed: pausing is not allowed by your garden's policy"); otherwise the gate's "pause"
  // ticket decides (and is dropped).
  base::Status authorize_pause();
  // The gate's session ticket for `action`, its answer unchanged.
  base::Result<GateTicket> gate_ticket(std::string_view action);
  // The status snapshot: the loop's record with `running`, `paused`, `paused_until_ms` and
  // `judge_ready` worked out now.
  MonitorStatus monitor_status();
  void set_preview(bool enabled);
  bool preview_enabled();
  std::optional<base::json::Value> current_frame();
  void set_protection_report(ProtectionReport report) EXCLUDES(report_lock_);
  std::optional<ProtectionReport> protection_report() EXCLUDES(report_lock_);
  // The current run's shared state (a fresh one that is not stored when its slot is poisoned).
  std::shared_ptr<MonitorState> monitor_state() EXCLUDES(state_lock_);

  // ---- The household link (household.cc) ----
  // The household reports; each returns at once and sends, when the PC is paired, on a short-lived
  // thread of its own ("selk-seat-tamper", "selk-seat-incident", "selk-seat-timeline"). Tamper
  // events also leave the note "Tamper: {kind}" in the engine's timeline, paired or not. A timeline
  // report follows the data-collection level: none for "interventions", no screenshots for
  // "observations".
  void report_tamper_async(std::vector<TamperEvent> events);
  void report_incident_async(std::string text, std::uint8_t level, std::int64_t at_ms);
  void sync_timeline_async(std::uint64_t session, std::vector<engine::TimelineEntry> entries,
                           std::optional<TimelineScreenshots> screenshots);

  // Records a failed household call of `step` and gives the recorded sentence ("{step}: {error}"),
  // or "revoked" after a revocation: the settings forget the household, the status notes it and
  // the runtime reloads. The backend's phrase is confirmed first by one "seats:getPolicy" query
  // (its arguments are the credential alone), unless the failed step was that query.
  std::string note_sync_outcome(std::string_view step, const ConvexError& error);
  SeatSyncStatus seat_status_snapshot() { return seat_status_.snapshot(); }
  // One household sync: {"paired": false} without a credential; the policy fetched and, when due,
  // applied (the runtime reloaded only when that changed the settings); the heartbeat sent. Gives
  // {"paired": true, "policy_version", "synced_at_ms"}, {"paired": false, "revoked": true}, or the
  // failing step's sentence. A protection object that does not read leaves "policy apply: {error}"
  // as the sync's last error while the heartbeat still goes.
  base::Result<base::json::Value> sync_household(bool fetch_policy);
  // Starts the seat thread "selk-seat" once per runtime; later calls do nothing.
  void start_seat_sync();
  // The seat thread's body: a sync 3 s after the start, then one after each 60 s sleep; `sleep`
  // returning false ends it (tests; the thread's own never does).
  void run_seat_sync(const std::function<bool(std::int64_t ms)>& sleep);
  // Pairs (a seat) or unpairs (none). Unpairing a paired PC is refused with "managed: unpair this
  // device from the Selk portal". A pairing starts one sync on "selk-seat-pair". Gives the saved
  // settings.
  base::Result<VantleConfig> set_seat(const std::optional<SeatConfig>& seat);
  // The cloud status (household_sync.h).
  base::json::Value cloud_status();

  // The open domain database of the site rules, shared by the monitor and the site commands.
  SiteDbCache& site_cache() { return site_cache_; }

 private:
  Vantle(std::string data_dir, VantleServices services, VantleOptions options);
  // `reload` for `config`: a new judge only when `new_judge` (else the engine gets the current one).
  // With rebuild_lock_ held, taken before `config` was read, so that the last settings stored
  // build the judge that stays.
  base::Status rebuild(const VantleConfig& config, bool new_judge) REQUIRES(rebuild_lock_)
      EXCLUDES(judge_lock_, engine_lock_);

  const std::string data_dir_;
  const VantleServices services_;
  const VantleOptions options_;
  const std::shared_ptr<VantleConfigStore> store_;

  base::PoisonableSharedMutex gate_lock_;
  std::shared_ptr<AccessGate> gate_ GUARDED_BY(gate_lock_);
  base::PoisonableSharedMutex authority_lock_;
  std::shared_ptr<SettingsAuthority> authority_ GUARDED_BY(authority_lock_);
  // One rebuild at a time; taken before the judge and engine locks.
  base::Mutex rebuild_lock_;
  base::PoisonableSharedMutex judge_lock_;
  JudgeHandle judge_ GUARDED_BY(judge_lock_);
  base::PoisonableMutex engine_lock_;  // also held while the engine is used
  std::unique_ptr<engine::Engine> engine_ GUARDED_BY(engine_lock_);
  base::PoisonableSharedMutex version_lock_;
  std::string app_version_ GUARDED_BY(version_lock_) = "0.1.0";

  // The monitor thread (running while its body has not returned) and the state it runs on.
  struct MonitorThread {
    base::JoinedThreads thread;
    std::shared_ptr<MonitorState> state;
  };
  // With control_lock_ held: the running monitor asked to stop and joined; a fresh state (with the
  // old pause) in the slot and the thread started on it.
  void stop_locked() EXCLUDES(state_lock_);
  base::Status start_locked(Device device, std::shared_ptr<MonitorSink> sink) EXCLUDES(state_lock_);

  // Held for a whole start or stop, so that each is atomic; taken before every other lock here
  // and never by the monitor thread (std::mutex).
  std::mutex control_lock_;
  base::Mutex starting_lock_;
  // The start under way, if any.
  std::optional<std::shared_future<base::Status>> starting_ GUARDED_BY(starting_lock_);
  base::Mutex thread_lock_;
  std::optional<MonitorThread> thread_ GUARDED_BY(thread_lock_);
  base::PoisonableMutex state_lock_;  // taken before a state's own locks
  std::shared_ptr<MonitorState> state_ GUARDED_BY(state_lock_) = std::make_shared<MonitorState>();
  base::Mutex password_checks_lock_;
  WrongAnswers password_checks_ GUARDED_BY(password_checks_lock_);
  base::PoisonableMutex report_lock_;
  std::optional<ProtectionReport> report_ GUARDED_BY(report_lock_);
  SiteDbCache site_cache_;
  SeatSyncBoard seat_status_{*options_.clock};
  std::atomic<bool> seat_sync_started_{false};
};

// The process's runtime, or null before `set_current_vantle`.
std::shared_ptr<Vantle> current_vantle();
// Sets the process's runtime; only the first call takes effect (false for the later ones).
bool set_current_vantle(std::shared_ptr<Vantle> vantle);
// The process's runtime, or "the Vantle is not open yet".
base::Result<std::shared_ptr<Vantle>> require_vantle();

}  // namespace selk::vantle
