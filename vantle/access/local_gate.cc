#include "vantle/access/local_gate.h"

#include <algorithm>

#include "base/codec.h"
#include "base/crypto/random.h"
#include "base/files.h"
#include "base/unicode.h"
#include "engine/crypto.h"
#include "vantle/config/pass_sentence.h"
#include "vantle/config/schedule_window.h"
#include "vantle/store/access_configuration.h"

namespace selk::vantle {

namespace {

constexpr std::string_view kManagedPortal = "managed: this Vantle is managed in the Selk portal";
constexpr std::int64_t kMinuteMs = 60'000;

base::Error error(std::string text) { return base::Error(std::move(text)); }

std::string managed_by(const VantleConfig& config) {
  std::string garden = config.seat ? std::string(base::trim_white_space(config.seat->garden_name)) : "";
  if (garden.empty()) garden = "your garden";
  return "managed: this Vantle is managed by " + garden + " \xE2\x80\x94 change it in the Selk portal";
}

// The delay request's opening window [ready, end), by the settings in force now.
struct DelayWindow {
  std::int64_t ready, end;
};
DelayWindow delay_window(std::int64_t requested, const AccessSettings& access) {
  const auto delay =
      static_cast<std::int64_t>(std::min<std::uint64_t>(access.delay_mins, 1ULL << 40)) * kMinuteMs;
  const auto window =
      static_cast<std::int64_t>(std::min<std::uint64_t>(access.window_mins, 1ULL << 40)) * kMinuteMs;
  return {requested + delay, requested + delay + window};
}

std::optional<std::vector<std::uint8_t>> decode_key(const std::string& key_b64) {
  auto key = engine::from_base64(key_b64);
  if (!key.ok() || key->size() != kGateKeyBytes) return std::nullopt;
  return std::move(key).value();
}

}  // namespace

bool gate_protected(const VantleConfig& config) {
  return config.setup_complete && !gate_methods(config).empty();
}

std::vector<std::string> gate_methods(const VantleConfig& config) {
  const AccessSettings& a = config.access;
  std::vector<std::string> methods;
  if (a.password_enabled && config.password) methods.emplace_back("password");
  if (a.sentence_enabled && config.sentence) methods.emplace_back("sentence");
  if (a.delayed_enabled) methods.emplace_back("delay");
  if (a.scheduled_enabled && !a.schedules.empty()) methods.emplace_back("schedule");
  return methods;
}

LocalGate::LocalGate(std::string path, std::shared_ptr<VantleConfigStore> store, GateFile file,
                     LocalGateOptions options)
    : path_(std::move(path)),
      store_(std::move(store)),
      options_(std::move(options)),
      file_(std::move(file)) {}

std::shared_ptr<LocalGate> load_local_gate(std::string path, std::shared_ptr<VantleConfigStore> store,
                                           LocalGateOptions options) {
  GateFile file;
  if (auto text = base::read_file(path); text.ok()) {
    if (auto read = base::json::from_text<GateFile>(*text); read.ok()) file = std::move(read).value();
  }
  if (!decode_key(file.key_b64)) {
    // Without a key the gate mints no ticket: it stays shut until a later start draws one.
    if (auto key = base::random_bytes<kGateKeyBytes>(); key.ok()) {
      file.key_b64 = engine::to_base64(*key);
      (void)write_gate_file(path, file);  // a gate that cannot write still works for this run
    }
  }
  return std::make_shared<LocalGate>(std::move(path), std::move(store), std::move(file), std::move(options));
}

GateFile LocalGate::file() const {
  base::MutexLock lock(file_mutex_);
  return file_;
}

GateSession LocalGate::session() const {
  base::MutexLock lock(session_mutex_);
  return session_;
}

GateTicket LocalGate::mint(std::string_view action, std::string_view method, std::int64_t issued,
                           std::int64_t expires) const {
  const std::optional<std::vector<std::uint8_t>> key = decode_key(file().key_b64);
  return sign_gate_ticket(key ? base::ByteView(*key) : base::ByteView(), action, method, issued, expires);
}

void LocalGate::open_session(std::int64_t until, std::string_view method) {
  base::MutexLock lock(session_mutex_);
  session_.open_until_ms = until;
  session_.method = std::string(method);
}

GateState LocalGate::status_of(const VantleConfig& config, std::int64_t now) const {
  GateState state;
  state.methods = gate_methods(config);
  if (GateSession s = session(); s.open_until_ms && *s.open_until_ms > now)
    state.open_until_ms = s.open_until_ms;
  const GateFile f = file();
  if (f.delayed_requested_at_ms) {
    const DelayWindow w = delay_window(*f.delayed_requested_at_ms, config.access);
    if (now < w.end) state.delay_ready_ms = w.ready;
  }
  if (f.locked_out_until_ms && now < *f.locked_out_until_ms)
    state.locked_out_until_ms = f.locked_out_until_ms;
  state.cloud_governed = config.is_paired();
  return state;
}

GateState LocalGate::status() { return status_of(store_->load(), options_.clock->now_ms()); }

void WrongAnswers::count(std::int64_t now_ms) {
  failures += 1;
  if (failures >= kMaxFailures) {
    failures = 0;
    locked_out_until_ms = now_ms + kLockOutMs;
  }
}

std::optional<std::string> WrongAnswers::lock_out_text(std::int64_t now_ms) const {
  if (!locked_out_until_ms || now_ms >= *locked_out_until_ms) return std::nullopt;
  const std::int64_t minutes = std::max<std::int64_t>(1, (*locked_out_until_ms - now_ms) / kMinuteMs);
  return "Too many wrong tries; try again in " + std::to_string(minutes) + " min.";
}

base::Result<LocalGate::ReservedTry> LocalGate::reserve_try(std::int64_t now) {
  base::MutexLock lock(file_mutex_);
  WrongAnswers answers{file_.failures, file_.locked_out_until_ms};
  if (std::optional<std::string> locked = answers.lock_out_text(now)) return error(std::move(*locked));
  answers.count(now);
  ReservedTry reserved;
  if (answers.locked_out_until_ms != file_.locked_out_until_ms)
    reserved.locked_out_until_ms = answers.locked_out_until_ms;
  file_.failures = answers.failures;
  file_.locked_out_until_ms = answers.locked_out_until_ms;
  (void)write_gate_file(path_, file_);  // the count is kept in memory even when the write fails
  return reserved;
}

base::Result<GateTicket> LocalGate::unlock(std::string_view action, std::string_view method,
                                           std::string_view secret) {
  const VantleConfig config = store_->load();
  if (config.is_paired()) return error(std::string(kManagedPortal));
  const std::int64_t now = options_.clock->now_ms();
  std::int64_t end = now + kGateOpenMs;

  if (!gate_protected(config)) {
    open_session(end, "open");
    return mint(action, "open", now, end);
  }

  if (const GateFile f = file(); std::optional<std::string> locked =
                                     WrongAnswers{f.failures, f.locked_out_until_ms}.lock_out_text(now)) {
    return error(std::move(*locked));
  }

  const AccessSettings& access = config.access;
  std::string used;
  ReservedTry reserved;
  if (method == "password") {
    if (!access.password_enabled) return error("The password method is disabled.");
    if (!config.password) return error("No password is set.");
    SELK_ASSIGN_OR_RETURN(reserved, reserve_try(now));
    if (!config.password->verify(secret)) return error("Wrong password.");
    used = "password";
  } else if (method == "sentence") {
    if (!access.sentence_enabled) return error("The pass-sentence method is disabled.");
    if (!config.sentence) return error("No pass-sentence is set.");
    SELK_ASSIGN_OR_RETURN(reserved, reserve_try(now));
    if (!config.sentence->verify(normalize_sentence(secret))) return error("Not the right sentence.");
    used = "sentence";
  } else if (method == "delay" || method == "timed" || method == "schedule") {
    std::optional<std::int64_t> requested = file().delayed_requested_at_ms;
    std::optional<DelayWindow> window;
    if (access.delayed_enabled && requested) window = delay_window(*requested, access);
    if (window && window->ready <= now && now < window->end) {
      {
        base::MutexLock lock(file_mutex_);
        GateFile next = file_;
        next.delayed_requested_at_ms.reset();
        SELK_TRY(write_gate_file(path_, next));
        file_ = std::move(next);
      }
      end = std::min(now + kGateOpenMs, std::max(now + kMinuteMs, window->end));
      used = "delay";
    } else if (ScheduleStatus s = access.scheduled_enabled
                                      ? schedule_window_open(options_.utc_offset, access.schedules, now)
                                      : ScheduleStatus{};
               s.open) {
      end = std::min(now + kGateOpenMs, s.next_end_ms.value_or(now));
      used = "schedule";
    } else {
      return error("The access window is not open.");
    }
  } else {
    return error("unknown access method: " + std::string(method));
  }

  {
    base::MutexLock lock(file_mutex_);
    bool changed = file_.failures != 0;
    file_.failures = 0;
    // A right answer that took the fifth place lifts the lock-out its place set, as it would have
    // had it been checked before the count was raised; a lock-out set by another try stays.
    if (reserved.locked_out_until_ms && file_.locked_out_until_ms == reserved.locked_out_until_ms) {
      file_.locked_out_until_ms.reset();
      changed = true;
    }
    if (changed) (void)write_gate_file(path_, file_);
  }
  open_session(end, used);
  return mint(action, used, now, end);
}

base::Result<GateState> LocalGate::request_delay() {
  const VantleConfig config = store_->load();
  if (config.is_paired()) return error(std::string(kManagedPortal));
  if (!config.access.delayed_enabled) return error("Delayed access is not enabled.");
  const std::int64_t now = options_.clock->now_ms();
  {
    base::MutexLock lock(file_mutex_);
    const bool live = file_.delayed_requested_at_ms &&
                      now < delay_window(*file_.delayed_requested_at_ms, config.access).end;
    if (!live) {
      GateFile next = file_;
      next.delayed_requested_at_ms = now;
      SELK_TRY(write_gate_file(path_, next));
      file_ = std::move(next);
    }
  }
  return status_of(config, now);
}

base::Status LocalGate::cancel_delay_locked_write() {
  base::MutexLock lock(file_mutex_);
  if (!file_.delayed_requested_at_ms) return base::ok_status();
  GateFile next = file_;
  next.delayed_requested_at_ms.reset();
  SELK_TRY(write_gate_file(path_, next));
  file_ = std::move(next);
  return base::ok_status();
}

base::Result<GateState> LocalGate::cancel_delay() {
  const VantleConfig config = store_->load();
  SELK_TRY(cancel_delay_locked_write());
  return status_of(config, options_.clock->now_ms());
}

GateState LocalGate::lock() {
  const VantleConfig config = store_->load();
  {
    base::MutexLock lock(session_mutex_);
    session_ = GateSession{};
  }
  return status_of(config, options_.clock->now_ms());
}

base::Result<GateState> LocalGate::configure(const base::json::Value& payload,
                                             const std::optional<GateTicket>& ticket) {
  const VantleConfig config = store_->load();
  if (config.is_paired()) return error(std::string(kManagedPortal));
  const std::int64_t now = options_.clock->now_ms();
  if (gate_protected(config)) {
    const GateSession s = session();
    const bool open = s.open_until_ms && *s.open_until_ms > now;
    if (!open && !(ticket && verify_ticket(*ticket, "configure_gate")))
      return error(std::string(kUnlockFirstText));
  }
  SELK_ASSIGN_OR_RETURN(VantleConfig stored, configure_access(*store_, payload));
  if (!stored.access.delayed_enabled) (void)cancel_delay_locked_write();
  return status_of(stored, options_.clock->now_ms());
}

base::Result<GateTicket> LocalGate::session_ticket(std::string_view action) {
  const VantleConfig config = store_->load();
  if (config.is_paired() && config.setup_complete) return error(managed_by(config));
  const std::int64_t now = options_.clock->now_ms();
  if (!gate_protected(config)) return mint(action, "open", now, now + kSessionTicketMs);
  const GateSession s = session();
  if (!s.open_until_ms || *s.open_until_ms <= now) return error(std::string(kUnlockFirstText));
  return mint(action, s.method, now, std::min(*s.open_until_ms, now + kSessionTicketMs));
}

bool LocalGate::verify_ticket(const GateTicket& ticket, std::string_view action) {
  const std::optional<std::vector<std::uint8_t>> key = decode_key(file().key_b64);
  if (!key) return false;
  return check_gate_ticket(*key, ticket, action, options_.clock->now_ms());
}

std::optional<std::int64_t> LocalGate::delay_requested_at() { return file().delayed_requested_at_ms; }

}  // namespace selk::vantle
