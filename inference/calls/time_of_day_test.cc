#include "inference/calls/time_of_day.h"

#include <gtest/gtest.h>

#include <limits>

namespace selk::inference {
namespace {

TEST(UtcTimeOfDayTest, Table) {
  struct Case {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {999, "00:00:00"},  // the remainder is dropped, never rounded
      {1'700'000'000'123, "22:13:20"},
      {86'399'999, "23:59:59"},
      {86'400'000, "00:00:00"},  // the next day
      {-1, "00:00:00"},
      {std::numeric_limits<int64_t>::min(), "00:00:00"},
      {std::numeric_limits<int64_t>::max(), "07:12:55"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_time_of_day(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace selk::inference
