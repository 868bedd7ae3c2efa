#include "vantle/seat/seat_sync_status.h"

#include <utility>

namespace selk::vantle {

void SeatSyncBoard::set_error(std::string text) {
  base::MutexLock lock(mu_);
  status_.last_error = std::move(text);
}

void SeatSyncBoard::revoked() {
  const int64_t now = clock_.now_ms();
  base::MutexLock lock(mu_);
  status_.revoked_at_ms = now;
  status_.last_error = std::string(kSeatRevokedNotice);
}

void SeatSyncBoard::synced() {
  const int64_t now = clock_.now_ms();
  base::MutexLock lock(mu_);
  status_.last_sync_ms = now;
  status_.last_error.reset();
}

SeatSyncStatus SeatSyncBoard::snapshot() const {
  base::MutexLock lock(mu_);
  return status_;
}

}  // namespace selk::vantle
