// The clock notation of every text the judge writes for a model: a time of day in UTC.
#pragma once

#include <cstdint>
#include <string>

namespace selk::inference {

// "HH:MM:SS" in UTC for Unix epoch milliseconds: whole seconds (the remainder dropped) modulo one
// day, each part two digits. A negative time counts as 0 and gives "00:00:00". Pure; any thread.
std::string utc_time_of_day(int64_t epoch_ms);

}  // namespace selk::inference
