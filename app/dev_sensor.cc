#include "app/dev_sensor.h"

#include "base/files.h"

namespace selk::app {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::array<std::uint8_t, 3>> parse_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[1 + 2 * i]);
    const int lo = hex_digit(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return rgb;
}

DevScript parse_dev_script(std::string_view text) {
  DevScript out;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (line.size() > kDevScriptMaxLine) {
      out.problems.push_back({line_no, "longer than 65536 bytes"});
      continue;
    }
    base::Result<DevStep> step = base::json::parse_and_read<DevStep>(line);
    if (!step.ok()) {
      out.problems.push_back({line_no, step.error().message()});
      continue;
    }
    if (step->frame && !parse_colour(*step->frame)) {
      out.problems.push_back({line_no, "frame must be a colour \"#rrggbb\""});
      continue;
    }
    out.steps.push_back(std::move(step).value());
  }
  return out;
}

DevSensor::DevSensor(DevScript script, const base::Clock& clock, bool capture_keystrokes,
                     std::shared_ptr<const DismissalCount> dismissals)
    : steps_(std::move(script.steps)),
      clock_(clock),
      capture_keystrokes_(capture_keystrokes),
      dismissals_(std::move(dismissals)) {
  entered_ms_ = clock_.now_ms();
  dismissals_seen_ = dismissals_ ? dismissals_->value() : 0;
}

const DevStep* DevSensor::current() {
  if (steps_.empty()) return nullptr;
  const std::int64_t now = clock_.now_ms();
  // A step whose wait is over gives way to the next; a clock that went back keeps the step. Each
  // loop over the whole script costs at least one millisecond, so this ends.
  for (;;) {
    const DevUntil until = steps_[index_].until;
    if (until == DevUntil::kEnd) break;
    const std::size_t next = (index_ + 1) % steps_.size();
    if (until == DevUntil::kDismissed) {
      if (!dismissals_ || dismissals_->value() == dismissals_seen_) break;
      // The next step comes at once, in the very check that took the dismissal: a screen still
      // unchanged at the following check would read as the person staying. Its successor's wait
      // counts from now.
      entered_ms_ = now;
      index_ = next;
      dismissals_seen_ = dismissals_->value();
      typed_taken_ = false;
      change_taken_ = false;
      continue;
    }
    const std::uint64_t wait = std::max<std::uint64_t>(steps_[next].after_ms, 1);
    if (now < entered_ms_ || static_cast<std::uint64_t>(now - entered_ms_) < wait) break;
    entered_ms_ += static_cast<std::int64_t>(std::min<std::uint64_t>(wait, INT64_MAX / 2));
    index_ = next;
    dismissals_seen_ = dismissals_ ? dismissals_->value() : 0;
    typed_taken_ = false;
    change_taken_ = false;
    // Far behind (a suspended machine): start the current step now rather than replaying.
    if (now - entered_ms_ > 3'600'000) entered_ms_ = now;
  }
  return &steps_[index_];
}

vantle::SensorCaps DevSensor::caps() {
  base::MutexLock lock(mu_);
  const DevStep* s = current();
  if (s && s->caps) return *s->caps;
  return vantle::SensorCaps{true, true, true, true, capture_keystrokes_, false};
}

std::vector<vantle::PermissionItem> DevSensor::permissions() {
  base::MutexLock lock(mu_);
  const DevStep* s = current();
  if (s && s->permissions) return *s->permissions;
  return {vantle::PermissionItem{"session", "Desktop session", true, true, ""}};
}

std::string DevSensor::request_permission(const std::string& kind) {
  return "the development sensor has no " + kind + " permission to ask for";
}

base::Result<vantle::FocusContext> DevSensor::focus() {
  base::MutexLock lock(mu_);
  const DevStep* s = current();
  if (!s || !s->app) return base::Error("no foreground window");
  return vantle::FocusContext{*s->app, s->app_id, s->title, s->url, s->off_desktop};
}

base::Result<std::optional<vantle::ScreenText>> DevSensor::screen_text(
    const vantle::ScreenTextRequest& request) {
  base::MutexLock lock(mu_);
  const DevStep* s = current();
  if (!s || s->lines.empty()) return std::optional<vantle::ScreenText>();
  vantle::ScreenText text;
  for (const std::string& line : s->lines) {
    if (text.chars + line.size() > request.max_chars) {
      text.truncated = true;
      break;
    }
    text.visible_lines.push_back(line);
    text.chars += line.size();
  }
  text.nodes = static_cast<std::uint32_t>(text.visible_lines.size());
  text.chars = vantle::screen_text_chars(text);
  return std::optional<vantle::ScreenText>(std::move(text));
}

base::Result<std::vector<vantle::CapturedFrame>> DevSensor::capture(std::uint32_t width) {
  base::MutexLock lock(mu_);
  const DevStep* s = current();
  if (!s || !s->frame) return std::vector<vantle::CapturedFrame>();
  const auto rgb = parse_colour(*s->frame);  // checked when read
  vantle::CapturedFrame frame;
  frame.width = std::clamp<std::uint32_t>(width, 1, kDevFrameMaxWidth);
  frame.height = std::max<std::uint32_t>(1, frame.width * 9 / 16);
  frame.pixels.resize(std::size_t{frame.width} * frame.height * 4);
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    frame.pixels[i] = (*rgb)[0];
    frame.pixels[i + 1] = (*rgb)[1];
    frame.pixels[i + 2] = (*rgb)[2];
    frame.pixels[i + 3] = 255;
  }
  std::vector<vantle::CapturedFrame> frames;
  frames.push_back(std::move(frame));
  return frames;
}

std::optional<std::string> DevSensor::take_typed(bool capture) {
  base::MutexLock lock(mu_);
  const DevStep* s = current();
  if (!capture || !s || !s->typed || typed_taken_) return std::nullopt;
  typed_taken_ = true;
  return s->typed;
}

bool DevSensor::text_changed() {
  base::MutexLock lock(mu_);
  const DevStep* s = current();
  if (!s || s->lines.empty() || change_taken_) return false;
  change_taken_ = true;
  return true;
}

std::unique_ptr<vantle::Sensor> open_dev_sensor(const std::string& path, const base::Clock& clock,
                                                bool capture_keystrokes,
                                                const std::function<void(std::string_view)>& log,
                                                std::shared_ptr<const DismissalCount> dismissals) {
  DevScript script;
  if (base::Result<std::string> text = base::read_file(path); text.ok()) {
    script = parse_dev_script(*text);
  } else {
    log("selk: dev sensor: " + text.error().message());
  }
  for (const DevScriptProblem& p : script.problems) {
    log("selk: dev sensor: line " + std::to_string(p.line) + ": " + p.reason);
  }
  return std::make_unique<DevSensor>(std::move(script), clock, capture_keystrokes, std::move(dismissals));
}

}  // namespace selk::app
