// Fakes of the device interfaces for the monitor's tests. Each keeps its script and its record
// under one mutex, so a test thread may change the script or read the record while the monitor
// thread calls the fake. Tests only.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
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
    base::MutexLock lock(mutex_);
    edit(script_);
  }
  Calls calls() const {
    base::MutexLock lock(mutex_);
    return calls_;
  }
  // Called (outside the lock) when the fake is destroyed, to see the order of destruction.
  std::function<void()> on_destroy;
  ~FakeSensor() override {
    if (on_destroy) on_destroy();
  }

  SensorCaps caps() override {
    base::MutexLock lock(mutex_);
    ++calls_.caps;
    return script_.caps;
  }
  std::vector<PermissionItem> permissions() override {
    base::MutexLock lock(mutex_);
    ++calls_.permissions;
    return script_.permissions;
  }
  std::string request_permission(const std::string& kind) override { return "requested " + kind; }
  base::Result<FocusContext> focus() override {
    base::MutexLock lock(mutex_);
    ++calls_.focus;
    return script_.focus;
  }
  base::Result<std::optional<ScreenText>> screen_text(const ScreenTextRequest& request) override {
    base::MutexLock lock(mutex_);
    ++calls_.screen_text;
    calls_.requests.push_back(request);
    return script_.text;
  }
  base::Result<std::vector<CapturedFrame>> capture(std::uint32_t width) override {
    base::MutexLock lock(mutex_);
    ++calls_.capture;
    calls_.capture_widths.push_back(width);
    return script_.frames;
  }
  std::optional<std::string> take_typed(bool capture) override {
    base::MutexLock lock(mutex_);
    ++calls_.take_typed;
    if (!capture) return std::nullopt;
    return std::exchange(script_.typed, std::nullopt);
  }
  bool text_changed() override {
    base::MutexLock lock(mutex_);
    ++calls_.text_changed;
    return std::exchange(script_.changed, false);
  }

 private:
  mutable base::Mutex mutex_;
  Script script_ GUARDED_BY(mutex_);
  Calls calls_ GUARDED_BY(mutex_);
};

class FakeEnforcer final : public Enforcer {
 public:
  void set_tier(EnforcementTier tier) {
    base::MutexLock lock(mutex_);
    tier_ = tier;
  }
  // The next show fails with this text (once).
  void fail_next_show(std::string text) {
    base::MutexLock lock(mutex_);
    show_error_ = std::move(text);
  }
  void queue_event(OverlayEvent event) {
    base::MutexLock lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Everything shown, in order, and how often the screen was cleared.
  std::vector<Intervention> shown() const {
    base::MutexLock lock(mutex_);
    return shown_;
  }
  int clears() const {
    base::MutexLock lock(mutex_);
    return clears_;
  }
  // Sets what is shown without a show (as the overlay would after a lock ran out).
  void set_state(std::optional<Intervention> state) {
    base::MutexLock lock(mutex_);
    state_ = std::move(state);
  }
  std::function<void()> on_destroy;
  ~FakeEnforcer() override {
    if (on_destroy) on_destroy();
  }

  EnforcementTier tier() override {
    base::MutexLock lock(mutex_);
    return tier_;
  }
  base::Status show(const Intervention& intervention) override {
    base::MutexLock lock(mutex_);
    if (show_error_) return base::Error(*std::exchange(show_error_, std::nullopt));
    shown_.push_back(intervention);
    state_ = intervention;
    return base::ok_status();
  }
  base::Status clear() override {
    base::MutexLock lock(mutex_);
    ++clears_;
    state_.reset();
    return base::ok_status();
  }
  std::optional<Intervention> state() override {
    base::MutexLock lock(mutex_);
    return state_;
  }
  std::optional<OverlayEvent> poll_events() override {
    base::MutexLock lock(mutex_);
    if (events_.empty()) return std::nullopt;
    OverlayEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  mutable base::Mutex mutex_;
  EnforcementTier tier_ GUARDED_BY(mutex_) = EnforcementTier::kShield;
  std::optional<std::string> show_error_ GUARDED_BY(mutex_);
  std::deque<OverlayEvent> events_ GUARDED_BY(mutex_);
  std::vector<Intervention> shown_ GUARDED_BY(mutex_);
  std::optional<Intervention> state_ GUARDED_BY(mutex_);
  int clears_ GUARDED_BY(mutex_) = 0;
};

class FakeProtector final : public Protector {
 public:
  void queue_tamper(TamperEvent event) {
    base::MutexLock lock(mutex_);
    tamper_.push_back(std::move(event));
  }
  std::vector<ProtectionPolicy> applied() const {
    base::MutexLock lock(mutex_);
    return applied_;
  }
  std::function<void()> on_destroy;
  ~FakeProtector() override {
    if (on_destroy) on_destroy();
  }

  ProtectionReport apply(const ProtectionPolicy& policy) override {
    base::MutexLock lock(mutex_);
    applied_.push_back(policy);
    ProtectionReport report;
    report.version = policy.version;
    report.items.push_back({"dns", Applied::kOn, ""});
    return report;
  }
  std::vector<TamperEvent> tamper_events() override {
    base::MutexLock lock(mutex_);
    return std::exchange(tamper_, {});
  }
  ProtectorStatus status() override { return ProtectorStatus{}; }

 private:
  mutable base::Mutex mutex_;
  std::vector<ProtectionPolicy> applied_ GUARDED_BY(mutex_);
  std::vector<TamperEvent> tamper_ GUARDED_BY(mutex_);
};

// Records what the monitor reports.
class FakeSink final : public MonitorSink {
 public:
  std::vector<base::json::Value> signals() const {
    base::MutexLock lock(mutex_);
    return signals_;
  }
  std::vector<base::json::Value> interventions() const {
    base::MutexLock lock(mutex_);
    return interventions_;
  }
  std::vector<MonitorStatus> statuses() const {
    base::MutexLock lock(mutex_);
    return statuses_;
  }

  void signal(const base::json::Value& record) override {
    base::MutexLock lock(mutex_);
    signals_.push_back(record);
  }
  void intervention(const base::json::Value& record) override {
    base::MutexLock lock(mutex_);
    interventions_.push_back(record);
  }
  void state_changed(const MonitorStatus& status) override {
    base::MutexLock lock(mutex_);
    statuses_.push_back(status);
  }

 private:
  mutable base::Mutex mutex_;
  std::vector<base::json::Value> signals_ GUARDED_BY(mutex_);
  std::vector<base::json::Value> interventions_ GUARDED_BY(mutex_);
  std::vector<MonitorStatus> statuses_ GUARDED_BY(mutex_);
};

}  // namespace selk::vantle::fakes
