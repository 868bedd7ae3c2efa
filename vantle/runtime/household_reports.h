// What the monitor hands the household backend: tamper events, incidents and the timeline (with
// screenshots of the verdict that caused an intervention). The runtime's report operations start
// them on threads of their own and never report back into the tick; until the household seat is
// wired in, the defaults drop them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/types.h"
#include "sensing-core/captured_frame.h"
#include "vantle/records/tamper_event.h"

namespace selk::vantle {

// The frames captured in the pass of the verdict whose timeline row is `timeline_seq`.
struct TimelineScreenshots {
  std::uint64_t timeline_seq = 0;
  std::vector<sensing::CapturedFrame> frames;
};

struct HouseholdReports {
  std::function<void(std::vector<TamperEvent> events)> tamper = [](std::vector<TamperEvent>) {};
  // `level`: message 0, nudge 1, cover 2, lock 3, hold 2.
  std::function<void(std::string text, std::uint8_t level, std::int64_t at_ms)> incident =
      [](std::string, std::uint8_t, std::int64_t) {};
  // `session`: the engine's generation.
  std::function<void(std::uint64_t session, std::vector<engine::TimelineEntry> entries,
                     std::optional<TimelineScreenshots> screenshots)>
      timeline = [](std::uint64_t, std::vector<engine::TimelineEntry>, std::optional<TimelineScreenshots>) {};
};

}  // namespace selk::vantle
