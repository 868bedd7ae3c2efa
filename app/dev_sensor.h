// The development sensor of the Linux programs: it replays a script instead of reading the screen,
// so that the monitor, the judge and the overlay can be watched at work on a desktop without the
// Windows sensor. The script is a text file of JSON lines, one step each:
//
//   {"after_ms": 3000, "app": "Firefox", "app_id": "firefox", "title": "News", "url":
//    "https://news.example/", "off_desktop": false, "lines": ["Headline", "Body text"],
//    "frame": "#1e2a38", "typed": "some words", "caps": {...}, "permissions": [{...}]}
//
// A step becomes the current one `after_ms` (default 1,000) after the one before it did; after the
// last step the script starts again at the first. A step with `"until": "dismissed"` stays current
// until the person dismisses an intervention shown while it is, and the next step follows at once
// (its `after_ms` is not waited for), so a script can show the person moving on only once they
// have; one with `"until": "end"` stays current for good. Every key may be left out: without `app` there
// is no foreground window, without `lines` no text, without `frame` (a colour "#rrggbb") no screen
// image; `caps` defaults to everything but keystrokes and text events (keystrokes as the settings
// say), `permissions` to one granted "session" row. Typed text and the text change are given once
// per step.
//
// The file is outside input: a line longer than 64 KiB, one that is not a JSON object of this
// shape, a bad colour or an unknown `until` is skipped and named (line numbers from 1) in
// `DevScript::problems`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/codec.h"
#include "base/mutex.h"
#include "base/result.h"
#include "vantle/runtime/device.h"

namespace selk::app {

inline constexpr std::size_t kDevScriptMaxLine = 64 * 1024;
inline constexpr std::uint32_t kDevFrameMaxWidth = 4096;

// What holds a step beyond its time: nothing, the person's dismissal, or the end of the script.
enum class DevUntil : std::uint8_t { kTime, kDismissed, kEnd };

constexpr auto json_enum(base::json::Tag<DevUntil>) {
  return base::json::enumeration<DevUntil>(
      {{DevUntil::kTime, "time"}, {DevUntil::kDismissed, "dismissed"}, {DevUntil::kEnd, "end"}});
}

// How many times the person has dismissed an intervention, counted by the overlay that sees it and
// read by the sensor whose script waits for it. Any thread.
class DismissalCount {
 public:
  void add() { count_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t value() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> count_{0};
};

struct DevStep {
  std::uint64_t after_ms = 1000;
  std::optional<std::string> app;
  std::optional<std::string> app_id;
  std::optional<std::string> title;
  std::optional<std::string> url;
  bool off_desktop = false;
  std::vector<std::string> lines;
  std::optional<std::string> frame;  // "#rrggbb"
  std::optional<std::string> typed;
  std::optional<vantle::SensorCaps> caps;
  std::optional<std::vector<vantle::PermissionItem>> permissions;
  DevUntil until = DevUntil::kTime;

  friend bool operator==(const DevStep&, const DevStep&) = default;
};

constexpr auto json_record(base::json::Tag<DevStep>) {
  using namespace base::json;
  return record<DevStep>(
      "DevStep", defaulted("after_ms", &DevStep::after_ms), optional_omitted("app", &DevStep::app),
      optional_omitted("app_id", &DevStep::app_id), optional_omitted("title", &DevStep::title),
      optional_omitted("url", &DevStep::url), defaulted("off_desktop", &DevStep::off_desktop),
      defaulted("lines", &DevStep::lines), optional_omitted("frame", &DevStep::frame),
      optional_omitted("typed", &DevStep::typed), optional_omitted("caps", &DevStep::caps),
      optional_omitted("permissions", &DevStep::permissions), defaulted("until", &DevStep::until));
}

struct DevScriptProblem {
  std::size_t line = 0;
  std::string reason;
};

struct DevScript {
  std::vector<DevStep> steps;
  std::vector<DevScriptProblem> problems;
};

// Reads the script's text. Blank lines are not steps and not problems. Never fails.
DevScript parse_dev_script(std::string_view text);

// The red, green and blue of "#rrggbb" (either letter case); none for anything else.
std::optional<std::array<std::uint8_t, 3>> parse_colour(std::string_view text);

// The sensor over a script. Any thread (one lock guards the replay position). Without `dismissals`
// a step held until a dismissal stays for good.
class DevSensor final : public vantle::Sensor {
 public:
  DevSensor(DevScript script, const base::Clock& clock, bool capture_keystrokes,
            std::shared_ptr<const DismissalCount> dismissals = nullptr);

  vantle::SensorCaps caps() override;
  std::vector<vantle::PermissionItem> permissions() override;
  std::string request_permission(const std::string& kind) override;
  base::Result<vantle::FocusContext> focus() override;
  base::Result<std::optional<vantle::ScreenText>> screen_text(
      const vantle::ScreenTextRequest& request) override;
  base::Result<std::vector<vantle::CapturedFrame>> capture(std::uint32_t width) override;
  std::optional<std::string> take_typed(bool capture) override;
  bool text_changed() override;

 private:
  // The current step (after moving on as far as the clock says), or null for an empty script.
  const DevStep* current() REQUIRES(mu_);

  const std::vector<DevStep> steps_;
  const base::Clock& clock_;
  const bool capture_keystrokes_;
  const std::shared_ptr<const DismissalCount> dismissals_;
  base::Mutex mu_;
  std::size_t index_ GUARDED_BY(mu_) = 0;
  std::int64_t entered_ms_ GUARDED_BY(mu_) = 0;        // when the current step became current
  std::uint64_t dismissals_seen_ GUARDED_BY(mu_) = 0;  // the count when the current step became current
  bool typed_taken_ GUARDED_BY(mu_) = false;
  bool change_taken_ GUARDED_BY(mu_) = false;
};

// Reads the script file at `path` and makes a sensor of it; each problem, and a file that cannot
// be read, is one line "selk: dev sensor: line {n}: {reason}" (or "selk: dev sensor: {error}")
// through `log`.
std::unique_ptr<vantle::Sensor> open_dev_sensor(const std::string& path, const base::Clock& clock,
                                                bool capture_keystrokes,
                                                const std::function<void(std::string_view)>& log,
                                                std::shared_ptr<const DismissalCount> dismissals = nullptr);

}  // namespace selk::app
