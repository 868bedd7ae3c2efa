// The monitor status: the snapshot of one monitoring run that the front end, the tray and both
// heartbeats read. The loop and its tick keep most fields; `running`, `paused`, `paused_until_ms`
// and `judge_ready` are worked out when the snapshot is taken.
//
// JSON: a value with the 26 keys below (in byte order as text); an absent value is null. Plain
// value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "vantle/records/chain_outcome.h"
#include "vantle/records/intervention.h"
#include "vantle/records/protection_report.h"
#include "vantle/records/sensor_caps.h"

namespace selk::vantle {

// The last reading of the screen text.
struct A11yStats {
  std::int64_t at_ms = 0;
  std::uint64_t chars = 0;
  std::uint32_t nodes = 0;
  std::uint32_t images = 0;
  std::uint64_t walk_ms = 0;
  bool has_url = false;
  bool changed = false;

  friend bool operator==(const A11yStats&, const A11yStats&) = default;
};

struct MonitorStatus {
  bool running = false;
  bool paused = false;
  std::optional<std::int64_t> paused_until_ms;
  bool sighted = false;  // the screen could be observed on the last pass
  bool holding = false;
  std::optional<std::string> hold_reason;
  bool judge_ready = false;
  ChainOutcome judge;
  std::optional<std::int64_t> last_judged_ms;
  std::optional<std::int64_t> last_signal_ms;
  std::optional<Intervention> showing;
  std::vector<PermissionItem> permissions;
  SensorCaps caps;
  EnforcementTier enforcement_tier = EnforcementTier::kEnforce;
  std::uint32_t displays = 0;
  std::uint64_t frames_attached = 0;
  std::optional<A11yStats> a11y;
  std::uint64_t text_check_ms = 0;
  std::optional<std::uint64_t> screen_check_ms;
  bool capture_keystrokes = false;
  std::optional<std::string> last_error;
  std::uint64_t ticks = 0;
  std::uint64_t nuvel_checks = 0;
  std::optional<std::uint64_t> last_nuvel_ms;
  std::uint64_t image_checks = 0;
  std::optional<std::uint64_t> last_local_ms;

  friend bool operator==(const MonitorStatus&, const MonitorStatus&) = default;
};

base::json::Value a11y_stats_to_value(const A11yStats& stats);
base::json::Value monitor_status_to_value(const MonitorStatus& status);

}  // namespace selk::vantle
