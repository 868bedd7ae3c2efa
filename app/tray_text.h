// What the tray's lines say and which items are enabled, worked out from one snapshot of the
// runtime's state, so that the rules are pure functions of their inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selk::app {

// "just now" under a minute (and for a time in the future), else "{m}m ago" under an hour, else
// "{h}h ago" (whole units, rounded down).
std::string relative_time_text(std::int64_t from_ms, std::int64_t now_ms);

// The local time of day of `epoch_ms` on a twelve-hour clock ("9:05 pm", "12:30 am"), with
// `utc_offset_ms` the local offset at that instant (none: UTC).
std::string clock_text(std::int64_t epoch_ms, std::optional<std::int64_t> utc_offset_ms);

// The first `limit` words of `text` (split on Unicode white space) joined by single spaces, with "…"
// after the last kept word when there were more.
std::string shorten_words(std::string_view text, std::size_t limit);

struct TraySnapshot {
  bool setup_complete = false;
  // The monitor status.
  bool running = false;
  bool paused = false;
  std::optional<std::int64_t> paused_until_ms;
  std::optional<std::int64_t> paused_until_offset_ms;  // the local offset at that instant
  bool holding = false;
  std::optional<std::string> last_error;
  bool showing = false;  // an intervention is on screen
  // The judge.
  bool decider_ready = false;
  std::string provider;                     // "local", "sorvane", "selk", "openrouter", "custom"
  std::string model;                        // the effective model
  std::optional<std::string> llm_provider;  // the language model used when unsure
  // The household.
  bool paired = false;
  std::optional<std::string> garden_name;
  std::optional<std::string> cloud_error;
  std::optional<std::int64_t> last_sync_ms;
  // The gate's answer to a pause (asked only while set-up is complete and the monitor runs).
  bool pause_allowed = false;
  std::int64_t now_ms = 0;
};

struct TrayView {
  std::string status;
  std::string judge;
  std::string garden;
  bool pause = false;  // both pause items
  bool resume = false;
  bool sync = false;
  bool quit = false;
};

TrayView tray_view(const TraySnapshot& s);

}  // namespace selk::app
