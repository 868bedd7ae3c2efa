#include "base/poisonable_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace selk::base {
namespace {

TEST(PoisonableMutexTest, AGuardReleasedByAnExceptionMarksTheMutex) {
  PoisonableMutex mutex;
  { auto guard = mutex.lock(); ASSERT_TRUE(guard.has_value()); }
  EXPECT_FALSE(mutex.poisoned()) << "an ordinary release leaves it usable";
  EXPECT_THROW(
      {
        auto guard = mutex.lock();
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(mutex.poisoned());
  EXPECT_FALSE(mutex.lock().has_value());
  // Refused without being left held: another thread is refused too, not blocked.
  std::thread other([&] { EXPECT_FALSE(mutex.lock().has_value()); });
  other.join();
}

TEST(PoisonableMutexTest, AGuardTakenDuringUnwindingIsNotBlamedForIt) {
  PoisonableMutex mutex;
  struct Cleanup {
    PoisonableMutex& m;
    ~Cleanup() { auto guard = m.lock(); }  // runs while an exception is in flight
  };
  try {
    Cleanup cleanup{mutex};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.poisoned());
}

}  // namespace
}  // namespace selk::base
