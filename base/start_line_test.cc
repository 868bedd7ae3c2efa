#include "base/testing/start_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace selk::base {
namespace {

// Runners arrive a little apart, as threads that start one after another do: that is when the
// last arrival's wake-up can come while another runner is between its check and its wait, which
// the standard latch of the Windows build then loses (a few hundred rounds hang it under Wine).
// A hang here is that fault; otherwise no runner may leave before the last has arrived.
TEST(StartLine, EveryRunnerLeavesOnlyOnceAllHaveArrived) {
  constexpr int kRunners = 8;
  constexpr int kRoundsPerGap = 150;
  for (const int gap_us : {0, 50, 100, 200}) {
    for (int round = 0; round < kRoundsPerGap; ++round) {
      StartLine line(kRunners);
      std::atomic<int> arrived = 0;
      std::atomic<int> early = 0;
      {
        std::vector<std::jthread> runners;
        for (int i = 0; i < kRunners; ++i) {
          runners.emplace_back([&, i] {
            if (gap_us > 0)
              std::this_thread::sleep_for(std::chrono::microseconds(gap_us * i + round % 7 * 13));
            arrived.fetch_add(1);
            line.arrive_and_wait();
            if (arrived.load() != kRunners) early.fetch_add(1);
          });
        }
      }
      ASSERT_EQ(early.load(), 0) << "gap " << gap_us << " us, round " << round;
    }
  }
}

TEST(StartLine, ALineOfOneDoesNotWait) {
  StartLine line(1);
  line.arrive_and_wait();
}

}  // namespace
}  // namespace selk::base
