#include "app/tray_text.h"

#include "base/unicode.h"

namespace selk::app {

std::string relative_time_text(std::int64_t from_ms, std::int64_t now_ms) {
  const std::int64_t d = now_ms - from_ms;
  if (d <= 59'999) return "just now";
  const std::int64_t s = d / 1000;
  if (d > 3'599'999) return std::to_string(s / 3600) + "h ago";
  return std::to_string(s / 60) + "m ago";
}

std::string clock_text(std::int64_t epoch_ms, std::optional<std::int64_t> utc_offset_ms) {
  const std::int64_t local = epoch_ms + utc_offset_ms.value_or(0);
  std::int64_t t = local / 1000 - (local / 86'400'000) * 86'400;
  if (t < 0) t += 86'400;
  const std::int64_t h = t / 3600;
  const std::int64_t m = (t - h * 3600) / 60;
  const std::int64_t hour = h == 0 ? 12 : h > 12 ? h - 12 : h;
  return std::to_string(hour) + ":" + (m < 10 ? "0" : "") + std::to_string(m) + (h < 12 ? " am" : " pm");
}

std::string shorten_words(std::string_view text, std::size_t limit) {
  const auto words = base::split_words(text);
  std::string out;
  for (std::size_t i = 0; i < words.size() && i < limit; ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  if (words.size() > limit) out += "\u2026";
  return out;
}

TrayView tray_view(const TraySnapshot& s) {
  TrayView v;
  if (!s.setup_complete) {
    v.status = "Setup not finished";
  } else if (s.paused) {
    v.status = s.paused_until_ms ? "Paused until " + clock_text(*s.paused_until_ms, s.paused_until_offset_ms)
                                 : "Paused";
  } else if (s.holding) {
    v.status = "Holding the screen \u00b7 cannot see or judge";
  } else if (s.running) {
    v.status = s.last_error ? "Monitoring \u00b7 " + shorten_words(*s.last_error, 6) : "Monitoring";
  } else {
    v.status = "Not monitoring";
  }

  v.judge =
      s.decider_ready ? "Judge: " + s.provider + " \u00b7 " + s.model : "Judge: decision model not set up";
  if (s.llm_provider) v.judge += " \u2192 " + *s.llm_provider + " when unsure";

  if (s.paired) {
    std::string name = "your household";
    if (s.garden_name && !base::trim_white_space(*s.garden_name).empty()) name = *s.garden_name;
    if (s.cloud_error) {
      v.garden = "Connected to " + name + " \u00b7 " + shorten_words(*s.cloud_error, 5);
    } else if (s.last_sync_ms) {
      v.garden = "Connected to " + name + " \u00b7 synced " + relative_time_text(*s.last_sync_ms, s.now_ms);
    } else {
      v.garden = "Connected to " + name;
    }
  } else {
    v.garden = "Not connected to a household";
  }

  const bool may_pause = s.setup_complete && s.running && s.pause_allowed;
  v.pause = may_pause && !s.paused;
  v.resume = s.paused;
  v.sync = s.paired;
  v.quit = !s.showing;
  return v;
}

}  // namespace selk::app
