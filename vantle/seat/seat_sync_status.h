// The outcome of the household calls since the app started, as the cloud status shows it, and the
// one place that updates it. The runtime holds one `SeatSyncBoard`; it starts empty.
//
// Threads: every member may be called from any thread; the board's own lock is held only while
// the three fields are updated or copied.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace selk::vantle {

struct SeatSyncStatus {
  std::optional<int64_t> last_sync_ms;    // when the last full household sync ended well
  std::optional<int64_t> revoked_at_ms;   // when the credential was last found revoked
  std::optional<std::string> last_error;  // "{step}: {sentence}", or the revocation notice

  friend bool operator==(const SeatSyncStatus&, const SeatSyncStatus&) = default;
};

// The notice a revocation leaves in `last_error`.
inline constexpr std::string_view kSeatRevokedNotice =
    "this seat was revoked in the portal \u2014 the Vantle is self-governed again";

class SeatSyncBoard {
 public:
  explicit SeatSyncBoard(const base::Clock& clock = base::SystemClock::instance()) : clock_(clock) {}

  // `last_error` takes the text.
  void set_error(std::string text);
  // `revoked_at_ms` takes the current time, `last_error` the revocation notice.
  void revoked();
  // `last_sync_ms` takes the current time and `last_error` goes; `revoked_at_ms` stays.
  void synced();
  SeatSyncStatus snapshot() const;

 private:
  const base::Clock& clock_;
  mutable std::mutex mu_;  // guards status_ (std::mutex)
  SeatSyncStatus status_;
};

}  // namespace selk::vantle
