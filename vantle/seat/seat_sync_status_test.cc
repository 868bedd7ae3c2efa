#include "vantle/seat/seat_sync_status.h"

#include <gtest/gtest.h>

#include "base/testing/fake_clock.h"

namespace selk::vantle {
namespace {

TEST(SeatSyncBoardTest, FailuresSyncsAndRevocationsEachLeaveTheirMark) {
  base::FakeClock clock(1'000);
  SeatSyncBoard board(clock);
  EXPECT_EQ(board.snapshot(), SeatSyncStatus{});

  board.set_error("heartbeat: HTTP 500: ");
  clock.advance_ms(5);
  board.revoked();
  EXPECT_EQ(board.snapshot(), (SeatSyncStatus{std::nullopt, 1'005,
                                              "this seat was revoked in the portal \u2014 the Vantle is "
                                              "self-governed again"}));
  clock.advance_ms(5);
  board.synced();
  EXPECT_EQ(board.snapshot(), (SeatSyncStatus{1'010, 1'005, std::nullopt}));
  board.set_error("policy fetch: timed out after 15000 ms");
  EXPECT_EQ(board.snapshot().last_error, "policy fetch: timed out after 15000 ms");
  EXPECT_EQ(board.snapshot().last_sync_ms, 1'010);
}

}  // namespace
}  // namespace selk::vantle
