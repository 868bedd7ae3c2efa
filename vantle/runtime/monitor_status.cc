#include "vantle/runtime/monitor_status.h"

#include "base/codec.h"

namespace selk::vantle {

namespace {

template <typename T>
base::json::Value or_null(const std::optional<T>& v) {
  return v ? base::json::Value(*v) : base::json::Value();
}

}  // namespace

base::json::Value a11y_stats_to_value(const A11yStats& s) {
  return base::json::Object{{"at_ms", s.at_ms},    {"chars", s.chars},     {"nodes", s.nodes},
                            {"images", s.images},  {"walk_ms", s.walk_ms}, {"has_url", s.has_url},
                            {"changed", s.changed}};
}

base::json::Value monitor_status_to_value(const MonitorStatus& s) {
  using base::json::Value;
  return base::json::Object{
      {"running", s.running},
      {"paused", s.paused},
      {"paused_until_ms", or_null(s.paused_until_ms)},
      {"sighted", s.sighted},
      {"holding", s.holding},
      {"hold_reason", or_null(s.hold_reason)},
      {"judge_ready", s.judge_ready},
      {"judge", chain_outcome_to_value(s.judge)},
      {"last_judged_ms", or_null(s.last_judged_ms)},
      {"last_signal_ms", or_null(s.last_signal_ms)},
      {"showing", s.showing ? intervention_to_value(*s.showing) : Value()},
      {"permissions", permission_list_to_value(s.permissions)},
      {"caps", sensor_caps_to_value(s.caps)},
      {"enforcement_tier", base::json::to_value(s.enforcement_tier)},
      {"displays", s.displays},
      {"frames_attached", s.frames_attached},
      {"a11y", s.a11y ? a11y_stats_to_value(*s.a11y) : Value()},
      {"text_check_ms", s.text_check_ms},
      {"screen_check_ms", or_null(s.screen_check_ms)},
      {"capture_keystrokes", s.capture_keystrokes},
      {"last_error", or_null(s.last_error)},
      {"ticks", s.ticks},
      {"nuvel_checks", s.nuvel_checks},
      {"last_nuvel_ms", or_null(s.last_nuvel_ms)},
      {"image_checks", s.image_checks},
      {"last_local_ms", or_null(s.last_local_ms)},
  };
}

}  // namespace selk::vantle
