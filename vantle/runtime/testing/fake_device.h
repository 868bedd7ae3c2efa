// Fakes of the device interfaces for the monitor's tests. Each keeps its script and its record
// under one mutex, so a test thread may change the script or read the record while the monitor
// thread calls the fake. Tests only.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vantle/runtime/device.h"
#include "vantle/runtime/monitor_status.h"

namespace selk::vantle::fakes {

class FakeSensor final : public Sensor {
 public:
  struct Script {
    SensorCaps caps{true, true, true, true, false, false};
    std::vector<PermissionItem> permissions;
    base::Result<FocusContext> focus = base::Error("no focus");
    base::Result<std::optional<ScreenText>> text = std::optional<ScreenText>();
    base::Result<std::vector<CapturedFrame>> frames = std::vector<CapturedFrame>();
    std::optional<std::string> typed;
    bool changed = false;
  };
  struct Calls {
    int caps = 0, permissions = 0, focus = 0, screen_text = 0, capture = 0, take_typed = 0, text_changed = 0;
    std::vector<ScreenTextRequest> requests;
    std::vector<std::uint32_t> capture_widths;
  };

  // Changes the script; `edit` runs under the fake's lock.
  void script(const std::function<void(Script&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(script_);
  }
  Calls calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Called (outside the lock) when the fake is destroyed, to see the order of destruction.
  std::function<void()> on_destroy;
  ~FakeSensor() override {
    if (on_destroy) on_destroy();
  }

  SensorCaps caps() override {
    std::lock_guard lock(mutex_);
    ++calls_.caps;
    return script_.caps;
  }
  std::vector<PermissionItem> permissions() override {
    std::lock_guard lock(mutex_);
    ++calls_.permissions;
    return script_.permissions;
  }
  std::string request_permission(const std::string& kind) override { return "requested " + kind; }
  base::Result<FocusContext> focus() override {
    std::lock_guard lock(mutex_);
    ++calls_.focus;
    return script_.focus;
  }
  base::Result<std::optional<ScreenText>> screen_text(const ScreenTextRequest& request) override {
    std::lock_guard lock(mutex_);
    ++calls_.screen_text;
    calls_.requests.push_back(request);
    return script_.text;
  }
  base::Result<std::vector<CapturedFrame>> capture(std::uint32_t width) override {
    std::lock_guard lock(mutex_);
    ++calls_.capture;
    calls_.capture_widths.push_back(width);
    return script_.frames;
  }
  std::optional<std::string> take_typed(bool capture) override {
    std::lock_guard lock(mutex_);
    ++calls_.take_typed;
    if (!capture) return std::nullopt;
    return std::exchange(script_.typed, std::nullopt);
  }
  bool text_changed() override {
    std::lock_guard lock(mutex_);
    ++calls_.text_changed;
    return std::exchange(script_.changed, false);
  }

 private:
  mutable std::mutex mutex_;  // guards script_ and calls_ (std::mutex)
  Script script_;
  Calls calls_;
};

class FakeEnforcer final : public Enforcer {
 public:
  void set_tier(EnforcementTier tier) {
    std::lock_guard lock(mutex_);
    tier_ = tier;
  }
  // The next show fails with this text (once).
  void fail_next_show(std::string text) {
    std::lock_guard lock(mutex_);
    show_error_ = std::move(text);
  }
  void queue_event(OverlayEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Everything shown, in order, and how often the screen was cleared.
  std::vector<Intervention> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int clears() const {
    std::lock_guard lock(mutex_);
    return clears_;
  }
  // Sets what is shown without a show (as the overlay would after a lock ran out).
  void set_state(std::optional<Intervention> state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }
  std::function<void()> on_destroy;
  ~FakeEnforcer() override {
    if (on_destroy) on_destroy();
  }

  EnforcementTier tier() override {
    std::lock_guard lock(mutex_);
    return tier_;
  }
  base::Status show(const Intervention& intervention) override {
    std::lock_guard lock(mutex_);
    if (show_error_) return base::Error(*std::exchange(show_error_, std::nullopt));
    shown_.push_back(intervention);
    state_ = intervention;
    return base::ok_status();
  }
  base::Status clear() override {
    std::lock_guard lock(mutex_);
    ++clears_;
    state_.reset();
    return base::ok_status();
  }
  std::optional<Intervention> state() override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  std::optional<OverlayEvent> poll_events() override {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    OverlayEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  mutable std::mutex mutex_;  // guards everything below (std::mutex)
  EnforcementTier tier_ = EnforcementTier::kShield;
  std::optional<std::string> show_error_;
  std::deque<OverlayEvent> events_;
  std::vector<Intervention> shown_;
  std::optional<Intervention> state_;
  int clears_ = 0;
};

class FakeProtector final : public Protector {
 public:
  void queue_tamper(TamperEvent event) {
    std::lock_guard lock(mutex_);
    tamper_.push_back(std::move(event));
  }
  std::vector<ProtectionPolicy> applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
  }
  std::function<void()> on_destroy;
  ~FakeProtector() override {
    if (on_destroy) on_destroy();
  }

  ProtectionReport apply(const ProtectionPolicy& policy) override {
    std::lock_guard lock(mutex_);
    applied_.push_back(policy);
    ProtectionReport report;
    report.version = policy.version;
    report.items.push_back({"dns", Applied::kOn, ""});
    return report;
  }
  std::vector<TamperEvent> tamper_events() override {
    std::lock_guard lock(mutex_);
    return std::exchange(tamper_, {});
  }
  ProtectorStatus status() override { return ProtectorStatus{}; }

 private:
  mutable std::mutex mutex_;  // guards applied_ and tamper_ (std::mutex)
  std::vector<ProtectionPolicy> applied_;
  std::vector<TamperEvent> tamper_;
};

// Records what the monitor reports.
class FakeSink final : public MonitorSink {
 public:
  std::vector<base::json::Value> signals() const {
    std::lock_guard lock(mutex_);
    return signals_;
  }
  std::vector<base::json::Value> interventions() const {
    std::lock_guard lock(mutex_);
    return interventions_;
  }
  std::vector<MonitorStatus> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

  void signal(const base::json::Value& record) override {
    std::lock_guard lock(mutex_);
    signals_.push_back(record);
  }
  void intervention(const base::json::Value& record) override {
    std::lock_guard lock(mutex_);
    interventions_.push_back(record);
  }
  void state_changed(const MonitorStatus& status) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
  }

 private:
  mutable std::mutex mutex_;  // guards everything below (std::mutex)
  std::vector<base::json::Value> signals_;
  std::vector<base::json::Value> interventions_;
  std::vector<MonitorStatus> statuses_;
};

}  // namespace selk::vantle::fakes
