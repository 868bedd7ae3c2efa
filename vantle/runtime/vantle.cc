#include "vantle/runtime/vantle.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "base/files.h"
#include "base/mutex.h"
#include "base/os/thread.h"
#include "base/path.h"
#include "base/unicode.h"
#include "inference/calls/frame_jpeg.h"
#include "vantle/access/access_status.h"
#include "vantle/access/local_gate.h"
#include "vantle/access/local_settings_authority.h"
#include "vantle/runtime/monitor_loop.h"
#include "vantle/runtime/monitor_tick.h"
#include "vantle/sites/site_reasons.h"

namespace selk::vantle {

namespace {

[[noreturn]] void fatal_poison(const char* slot) {
  std::fprintf(stderr, "selk: internal error: the %s lock was poisoned by a failed task\n", slot);
  std::abort();
}

}  // namespace

engine::CommitmentStrength commitment_for(Firmness strictness) {
  switch (strictness) {
    case Firmness::kGentle:
      return engine::CommitmentStrength::kSoft;
    case Firmness::kFirm:
      return engine::CommitmentStrength::kFirm;
    case Firmness::kStrict:
      return engine::CommitmentStrength::kBonded;
  }
  return engine::CommitmentStrength::kFirm;
}

std::unique_ptr<engine::Engine> new_engine_for_pact(engine::Pact pact, JudgeHandle judge) {
  engine::EngineConfig config;
  config.pact = with_builtin_site_rules(std::move(pact));
  engine::LadderConfig ladder;
  ladder.base_ms = kEscalationHoldBaseMs;
  ladder.strictness = config.pact.strictness;
  config.ladder = ladder;
  return std::make_unique<engine::Engine>(std::move(config), std::move(judge));
}

Vantle::Vantle(std::string data_dir, VantleServices services, VantleOptions options)
    : data_dir_(std::move(data_dir)),
      services_(std::move(services)),
      options_(std::move(options)),
      store_(options_.protection
                 ? std::make_shared<VantleConfigStore>(base::join_path(data_dir_, "vantle.json"),
                                                       *options_.protection)
                 : std::make_shared<VantleConfigStore>(base::join_path(data_dir_, "vantle.json"))),
      site_cache_(data_dir_, *options_.clock) {}

PreviewEncoder preview_jpeg_encoder() {
  return PreviewEncoder([](const CapturedFrame& frame, std::uint32_t width) -> std::optional<std::string> {
    base::Result<engine::RawCaptureRef> raw =
        engine::RawCapture::create(frame.pixels, frame.width, frame.height, false);
    if (!raw.ok()) return std::nullopt;
    base::Result<std::string> jpeg = inference::encode_frame_jpeg_base64(**raw, width);
    if (!jpeg.ok()) return std::nullopt;
    return std::move(jpeg).value();
  });
}

std::optional<std::string_view> missing_collaborator(const VantleServices& s, const VantleOptions& o) {
  const JudgeFactory& j = s.judges;
  const LocalModelHooks& m = s.local_models;
  const std::pair<bool, std::string_view> needed[] = {
      {static_cast<bool>(j.build), "judges.build"},
      {static_cast<bool>(j.placeholder), "judges.placeholder"},
      {static_cast<bool>(m.nuvel_load), "local_models.nuvel_load"},
      {static_cast<bool>(m.nuvel_prepare_for_settings), "local_models.nuvel_prepare_for_settings"},
      {static_cast<bool>(m.ensure_local_models), "local_models.ensure_local_models"},
      {static_cast<bool>(s.encode_jpeg_base64), "encode_jpeg_base64"},
      {static_cast<bool>(o.encode_frame), "encode_frame"},
      {static_cast<bool>(o.monitor_tick), "monitor_tick"},
      {o.clock != nullptr, "clock"},
  };
  for (const auto& [present, name] : needed) {
    if (!present) return name;
  }
  return std::nullopt;
}

std::shared_ptr<Vantle> Vantle::open(std::string data_dir, VantleServices services, VantleOptions options) {
  if (std::optional<std::string_view> missing = missing_collaborator(services, options)) {
    // A silent stand-in would let the app run without judging or previewing; stop instead.
    std::fprintf(stderr, "selk: internal error: the runtime was opened without its %.*s\n",
                 static_cast<int>(missing->size()), missing->data());
    std::abort();
  }
  (void)base::create_directories(data_dir);  // a folder that cannot be made shows in the first write
  std::shared_ptr<Vantle> v(new Vantle(std::move(data_dir), std::move(services), std::move(options)));
  auto gate = load_local_gate(base::join_path(v->data_dir_, "gate.json"), v->store_,
                              {v->options_.clock, v->options_.utc_offset});
  v->install_authorities(gate, std::make_shared<LocalSettingsAuthority>(v->store_, gate));
  {
    base::PoisonableSharedMutex::WriteGuard lock(v->judge_lock_);
    v->judge_ = v->services_.judges.placeholder();
  }
  (void)v->reload();  // without guidelines the engine simply stays empty
  return v;
}

std::shared_ptr<AccessGate> Vantle::gate() {
  base::PoisonableSharedMutex::ReadGuard lock(gate_lock_);
  if (lock.poisoned()) fatal_poison("gate");
  return gate_;
}

std::shared_ptr<SettingsAuthority> Vantle::authority() {
  base::PoisonableSharedMutex::ReadGuard lock(authority_lock_);
  if (lock.poisoned()) fatal_poison("authority");
  return authority_;
}

void Vantle::install_authorities(std::shared_ptr<AccessGate> gate,
                                 std::shared_ptr<SettingsAuthority> authority) {
  std::shared_ptr<AccessGate> old_gate;
  std::shared_ptr<SettingsAuthority> old_authority;
  {
    base::PoisonableSharedMutex::WriteGuard lock(gate_lock_);
    if (lock.poisoned()) fatal_poison("gate");
    old_gate = std::exchange(gate_, std::move(gate));
  }
  {
    base::PoisonableSharedMutex::WriteGuard lock(authority_lock_);
    if (lock.poisoned()) fatal_poison("authority");
    old_authority = std::exchange(authority_, std::move(authority));
  }
  // The old pair is dropped here, outside both locks.
}

JudgeHandle Vantle::judge() {
  {
    base::PoisonableSharedMutex::ReadGuard lock(judge_lock_);
    if (!lock.poisoned()) return judge_;
  }
  return services_.judges.placeholder();
}

base::Status Vantle::reload() {
  base::MutexLock rebuilding(rebuild_lock_);
  return rebuild(store_->load(), true);
}

namespace {

// The pact the settings make: the trimmed intention alone (mode self, the settings' strictness and
// its commitment, no clauses) with the built-in site rules; "no guidelines configured" without one.
base::Result<engine::Pact> settings_pact(const VantleConfig& config) {
  const std::string_view intention = base::trim_white_space(config.intention);
  if (intention.empty()) return base::Error(std::string(kNoGuidelinesText));
  engine::PlainPact plain;
  plain.mode = engine::Mode::kSelf;
  plain.intention = std::string(intention);
  plain.strictness = static_cast<engine::Strictness>(static_cast<std::uint8_t>(config.strictness));
  plain.commitment_strength = commitment_for(config.strictness);
  SELK_ASSIGN_OR_RETURN(engine::Pact pact, engine::compile_pact(plain));
  return with_builtin_site_rules(std::move(pact));
}

}  // namespace

base::Status Vantle::rebuild(const VantleConfig& config, bool new_judge) {
  JudgeHandle judge;
  if (new_judge) {
    // Built with no lock held: an on-device judge can wait seconds for a model load, and the
    // status, the heartbeat and every check read the slot meanwhile. A build that fails leaves the
    // slot as it was.
    judge = services_.judges.build(config, data_dir_);
    JudgeHandle old;
    {
      base::PoisonableSharedMutex::WriteGuard lock(judge_lock_);
      if (!lock.poisoned()) old = std::exchange(judge_, judge);
    }
    old.reset();  // the replaced judge winds down outside the lock
  } else {
    judge = this->judge();
  }

  base::Result<engine::Pact> pact = settings_pact(config);
  base::PoisonableMutex::Guard lock(engine_lock_);
  if (lock.poisoned()) return base::Error(std::string(kPoisonedLockText));
  if (!pact.ok()) {
    if (pact.error().message() == kNoGuidelinesText) engine_.reset();
    return pact.error();
  }
  // The same pact keeps its engine: the ladder, the open episode and the ledger are the record of
  // what happened, and a settings save that leaves the pact as it was must not wipe them.
  if (engine_ && engine_->pact() == *pact) {
    engine_->set_judge(std::move(judge));
    return base::ok_status();
  }
  engine_ = new_engine_for_pact(std::move(pact).value(), std::move(judge));
  return base::ok_status();
}

base::Status Vantle::create_engine(const engine::Pact& pact) {
  JudgeHandle judge = this->judge();
  base::PoisonableMutex::Guard lock(engine_lock_);
  if (lock.poisoned()) return base::Error(std::string(kPoisonedLockText));
  engine_ = new_engine_for_pact(pact, std::move(judge));
  return base::ok_status();
}

bool Vantle::has_engine() {
  base::PoisonableMutex::Guard lock(engine_lock_);
  return !lock.poisoned() && engine_ != nullptr;
}

base::Status Vantle::with_engine(const std::function<void(std::unique_ptr<engine::Engine>& slot)>& fn) {
  base::PoisonableMutex::Guard lock(engine_lock_);
  if (lock.poisoned()) return base::Error(std::string(kPoisonedLockText));
  fn(engine_);
  return base::ok_status();
}

std::string Vantle::app_version() {
  base::PoisonableSharedMutex::ReadGuard lock(version_lock_);
  return lock.poisoned() ? std::string() : app_version_;
}

void Vantle::set_app_version(std::string version) {
  base::PoisonableSharedMutex::WriteGuard lock(version_lock_);
  if (!lock.poisoned()) app_version_ = std::move(version);
}

base::Result<bool> Vantle::verify_password(std::string_view password) {
  const std::int64_t now = options_.clock->now_ms();
  const VantleConfig config = store_->load();
  // The hash takes about 0.15 s and runs outside the lock, so each check takes its place in the
  // count first, as a wrong answer: checks made at the same moment cannot all pass the lock-out.
  std::optional<std::int64_t> lock_out_of_this_try;
  {
    base::MutexLock lock(password_checks_lock_);
    if (std::optional<std::string> locked = password_checks_.lock_out_text(now))
      return base::Error(std::move(*locked));
    if (!config.password) return false;
    const std::optional<std::int64_t> before = password_checks_.locked_out_until_ms;
    password_checks_.count(now);
    if (password_checks_.locked_out_until_ms != before)
      lock_out_of_this_try = password_checks_.locked_out_until_ms;
  }
  const bool right = config.password->verify(password);
  if (right) {
    base::MutexLock lock(password_checks_lock_);
    password_checks_.failures = 0;
    // A right answer lifts only the lock-out its own place set, never one another try earned.
    if (lock_out_of_this_try && password_checks_.locked_out_until_ms == lock_out_of_this_try) {
      password_checks_.locked_out_until_ms.reset();
    }
  }
  return right;
}

base::json::Value Vantle::access_status() {
  std::shared_ptr<AccessGate> gate = this->gate();
  const VantleConfig config = store_->load();
  const GateState state = gate->status();
  const std::optional<std::int64_t> requested = gate->delay_requested_at();
  return access_status_json(config, state, requested, options_.clock->now_ms(), options_.utc_offset);
}

base::Status Vantle::start_monitor(Device device, std::shared_ptr<MonitorSink> sink) {
  std::promise<base::Status> outcome;
  {
    base::MutexLock lock(starting_lock_);
    if (starting_) {
      // Two presses of Start (or the autostart and a press) make one monitor, not two.
      std::shared_future<base::Status> under_way = *starting_;
      lock.unlock();
      return under_way.get();
    }
    starting_ = outcome.get_future().share();
  }
  base::Status result = base::ok_status();
  {
    std::lock_guard control(control_lock_);
    stop_locked();
    result = start_locked(std::move(device), std::move(sink));
  }
  {
    base::MutexLock lock(starting_lock_);
    starting_.reset();
  }
  outcome.set_value(result);
  return result;
}

base::Status Vantle::start_locked(Device device, std::shared_ptr<MonitorSink> sink) {
  auto state = std::make_shared<MonitorState>();
  {
    base::PoisonableMutex::Guard lock(state_lock_);
    // Slot, then the new state's pause lock, then the old one's: the pause survives a restart, and
    // so does "Show what Selk sees".
    if (!lock.poisoned() && state_) {
      state->set_pause(state_->pause());
      state->preview_on.store(state_->preview_on.load());
    }
    if (!lock.poisoned()) state_ = state;
  }
  MonitorThread monitor{{}, state};
  SELK_TRY(monitor.thread.start(
      "selk-monitor", [self = shared_from_this(), device = std::move(device), sink, state]() mutable {
        monitor_loop(std::move(self), std::move(device), std::move(sink), std::move(state));
      }));
  base::MutexLock lock(thread_lock_);
  thread_ = std::move(monitor);
  return base::ok_status();
}

void Vantle::stop_monitor() {
  std::lock_guard control(control_lock_);
  stop_locked();
}

void Vantle::stop_locked() {
  std::optional<MonitorThread> running;
  {
    base::MutexLock lock(thread_lock_);
    running = std::exchange(thread_, std::nullopt);
  }
  if (!running) return;
  // The thread's own state, whatever the slot holds now.
  running->state->stop.store(true);
  running->thread.join_all();
}

bool Vantle::monitor_running() {
  base::MutexLock lock(thread_lock_);
  return thread_ && thread_->thread.running() > 0;
}

std::shared_ptr<MonitorState> Vantle::monitor_state() {
  base::PoisonableMutex::Guard lock(state_lock_);
  if (lock.poisoned() || !state_) return std::make_shared<MonitorState>();
  return state_;
}

void Vantle::pause_monitor(std::optional<std::uint64_t> minutes) {
  const std::int64_t now = base::clamp_epoch_ms(options_.clock->now_ms());
  Pause pause;
  pause.paused = true;
  if (minutes)
    pause.until_ms = now + static_cast<std::int64_t>(std::min<std::uint64_t>(*minutes, 1440)) * 60'000;
  monitor_state()->set_pause(pause);
  (void)with_engine([&](std::unique_ptr<engine::Engine>& e) {
    if (!e) return;
    e->raise_clock_ms(now);
    e->note(now, "Monitoring paused by the person.");
  });
}

void Vantle::resume_monitor() {
  const std::int64_t now = base::clamp_epoch_ms(options_.clock->now_ms());
  monitor_state()->set_pause(Pause{});
  (void)with_engine([&](std::unique_ptr<engine::Engine>& e) {
    if (!e) return;
    e->raise_clock_ms(now);
    e->note(now, "Monitoring resumed.");
  });
}

base::Status Vantle::authorize_pause() {
  const VantleConfig config = store_->load();
  if (config.is_paired()) {
    if (config.cloud_policy && config.cloud_policy->allow_local_pause) return base::ok_status();
    return base::Error("managed: pausing is not allowed by your garden's policy");
  }
  SELK_TRY(gate()->session_ticket("pause"));
  return base::ok_status();
}

base::Result<GateTicket> Vantle::gate_ticket(std::string_view action) {
  return gate()->session_ticket(action);
}

MonitorStatus Vantle::monitor_status() {
  const std::shared_ptr<MonitorState> state = monitor_state();
  MonitorStatus status = state->status();
  status.running = monitor_running();
  const Pause pause = state->pause();
  const std::int64_t now = base::clamp_epoch_ms(options_.clock->now_ms());
  status.paused = pause.active_at(now);
  status.paused_until_ms = pause.end_at(now);
  status.judge_ready = judge()->ready();
  return status;
}

void Vantle::set_preview(bool enabled) {
  const std::shared_ptr<MonitorState> state = monitor_state();
  state->preview_on.store(enabled);
  if (!enabled) state->set_preview_frame(std::nullopt);
}

bool Vantle::preview_enabled() { return monitor_state()->preview_on.load(); }

std::optional<base::json::Value> Vantle::current_frame() { return monitor_state()->preview_frame(); }

void Vantle::set_protection_report(ProtectionReport report) {
  base::PoisonableMutex::Guard lock(report_lock_);
  if (!lock.poisoned()) report_ = std::move(report);
}

std::optional<ProtectionReport> Vantle::protection_report() {
  base::PoisonableMutex::Guard lock(report_lock_);
  return lock.poisoned() ? std::nullopt : report_;
}

namespace {

base::Mutex current_mutex;
std::shared_ptr<Vantle> current GUARDED_BY(current_mutex);

}  // namespace

std::shared_ptr<Vantle> current_vantle() {
  base::MutexLock lock(current_mutex);
  return current;
}

bool set_current_vantle(std::shared_ptr<Vantle> vantle) {
  base::MutexLock lock(current_mutex);
  if (current) return false;
  current = std::move(vantle);
  return true;
}

base::Result<std::shared_ptr<Vantle>> require_vantle() {
  std::shared_ptr<Vantle> v = current_vantle();
  if (!v) return base::Error(std::string(kNotOpenText));
  return v;
}

}  // namespace selk::vantle
