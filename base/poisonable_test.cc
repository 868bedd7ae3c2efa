#include "base/poisonable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace selk::base {
namespace {

TEST(PoisonableCellTest, AHolderThatThrowsPoisonsTheLockForEveryLaterHolder) {
  PoisonableCell<int> cell(1);
  {
    auto held = cell.lock();
    *held = 2;
  }
  EXPECT_FALSE(cell.lock().poisoned());

  EXPECT_THROW(
      {
        auto held = cell.lock();
        *held = 3;
        throw std::runtime_error("platform call failed");
      },
      std::runtime_error);
  // Another thread sees it too, and still reaches the half-updated value.
  bool poisoned = false;
  int value = 0;
  std::thread([&] {
    auto held = cell.lock();
    poisoned = held.poisoned();
    value = *held;
  }).join();
  EXPECT_TRUE(poisoned);
  EXPECT_EQ(value, 3);
  EXPECT_TRUE(cell.lock().poisoned());
}

// A lock taken and released normally inside a destructor that runs during unwinding belongs to a
// holder that did not fail.
TEST(PoisonableCellTest, ALockTakenDuringAnUnrelatedUnwindIsNotPoisoned) {
  PoisonableCell<int> cell(0);
  struct Cleanup {
    PoisonableCell<int>& cell;
    ~Cleanup() { *cell.lock() += 1; }
  };
  EXPECT_THROW(
      {
        Cleanup cleanup{cell};
        throw std::runtime_error("elsewhere");
      },
      std::runtime_error);
  auto held = cell.lock();
  EXPECT_FALSE(held.poisoned());
  EXPECT_EQ(*held, 1);
}

}  // namespace
}  // namespace selk::base
