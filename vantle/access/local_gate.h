// The app's own access gate, in force whenever no guardian is installed. It opens for the password
// or the pass-sentence, after a requested delay has run, or inside a scheduled window; locks out
// for five minutes after five wrong answers in a row; and mints tickets for the app's own
// loosenings. Its configuration is the settings' access section, read on every operation; its own
// state (key, delay request, failures, lock-out) is `gate.json`; the open session lives in memory
// only, so a restart closes the gate.
//
// The gate runs with the person's own rights: anyone on the account can delete or edit
// `gate.json` or move the clock. Without the guardian it stops a moment's impulse, not someone who
// edits the app's files; the file is kept private to the user all the same.
//
// Any thread. The record and the session each have a mutex held for one read or change only,
// never together and never while the settings load or a secret is checked (about 0.15 s each).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/local_time.h"
#include "base/mutex.h"
#include "vantle/access/access_gate.h"
#include "vantle/config/vantle_config.h"
#include "vantle/records/local_gate_file.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {

inline constexpr std::int64_t kGateOpenMs = 900'000;       // an unlock opens the gate this long
inline constexpr std::int64_t kSessionTicketMs = 120'000;  // a session ticket lasts at most this
inline constexpr std::int64_t kLockOutMs = 300'000;        // after kMaxFailures wrong answers
inline constexpr std::uint32_t kMaxFailures = 5;

struct GateSession {
  std::optional<std::int64_t> open_until_ms;
  std::string method;  // the method word that opened it

  friend bool operator==(const GateSession&, const GateSession&) = default;
};

// What the gate may be handed in place of the system's clock and time zone (tests).
struct LocalGateOptions {
  const base::Clock* clock = &base::SystemClock::instance();
  base::UtcOffsetFn utc_offset = base::local_utc_offset_ms;
};

// The lock-out rule for wrong answers, one implementation for every check of a secret: a wrong
// answer counts one failure; the fifth in a row resets the count and locks out for five minutes.
struct WrongAnswers {
  std::uint32_t failures = 0;
  std::optional<std::int64_t> locked_out_until_ms;

  void count(std::int64_t now_ms);
  // While locked out: "Too many wrong tries; try again in {minutes} min." (at least 1).
  std::optional<std::string> lock_out_text(std::int64_t now_ms) const;
};

// Whether the settings protect anything: set-up complete and at least one usable method.
bool gate_protected(const VantleConfig& config);
// The usable methods in the order password, sentence, delay, schedule (regardless of set-up).
std::vector<std::string> gate_methods(const VantleConfig& config);

class LocalGate final : public AccessGate {
 public:
  LocalGate(std::string path, std::shared_ptr<VantleConfigStore> store, GateFile file,
            LocalGateOptions options);

  GateState status() override;
  base::Result<GateTicket> unlock(std::string_view action, std::string_view method,
                                  std::string_view secret) override;
  base::Result<GateState> request_delay() override;
  base::Result<GateState> cancel_delay() override;
  GateState lock() override;
  base::Result<GateState> configure(const base::json::Value& config,
                                    const std::optional<GateTicket>& ticket) override;
  base::Result<GateTicket> session_ticket(std::string_view action) override;
  bool verify_ticket(const GateTicket& ticket, std::string_view action) override;
  std::optional<std::int64_t> delay_requested_at() override;

  // Copies for tests and the access status.
  GateFile file() const;
  GateSession session() const;

 private:
  GateState status_of(const VantleConfig& config, std::int64_t now) const;
  GateTicket mint(std::string_view action, std::string_view method, std::int64_t issued,
                  std::int64_t expires) const;
  // A check of a secret takes its place in the failure count before the slow check, so tries made
  // at the same time cannot all pass the lock-out test: under the record's lock it refuses with the
  // lock-out sentence, or counts the try as a wrong answer (writing `gate.json`) and says which
  // lock-out, if any, that count set. A right answer then resets the count.
  struct ReservedTry {
    std::optional<std::int64_t> locked_out_until_ms;
  };
  base::Result<ReservedTry> reserve_try(std::int64_t now);
  base::Status cancel_delay_locked_write() EXCLUDES(file_mutex_);
  void open_session(std::int64_t until, std::string_view method) EXCLUDES(file_mutex_, session_mutex_);

  const std::string path_;
  const std::shared_ptr<VantleConfigStore> store_;
  const LocalGateOptions options_;

  mutable base::Mutex file_mutex_;  // never held with session_mutex_
  GateFile file_ GUARDED_BY(file_mutex_);
  mutable base::Mutex session_mutex_;
  GateSession session_ GUARDED_BY(session_mutex_);
};

// Reads `gate.json` at `path` (missing, unreadable or not JSON: a fresh record); a key that is not
// 32 bytes of Base64 is replaced by a new random one and the file written at once (a failed write
// is ignored). Never fails.
std::shared_ptr<LocalGate> load_local_gate(std::string path, std::shared_ptr<VantleConfigStore> store,
                                           LocalGateOptions options = {});

}  // namespace selk::vantle
