// A Platform for tests: records every call by name, in order, and answers as the test set it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "guardian/common/platform/platform.h"

namespace selk::guardian::testing {

// Holds the first call that enters it until released (10 s at most), telling when it has begun:
// the minutes a real platform's tool runs take. Any thread.
class CallHold {
 public:
  void enter() {
    std::unique_lock<std::mutex> lock(mu_);
    if (begun_) return;
    begun_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
  }
  [[nodiscard]] bool wait_begun() {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return begun_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool begun_ = false;
  bool released_ = false;
};

class FakePlatform final : public Platform {
 public:
  // What the fake answers; tests change these before or between calls.
  std::string identity_text = "fake platform";
  std::optional<ConsoleSession> console{ConsoleSession{"alice", 1}};
  base::Result<std::string> launch_app_result = std::string("started selk-app");
  base::Status launch_shield_result = base::ok_status();
  base::Status stop_shield_result = base::ok_status();
  bool shield_up = false;  // shield_running's answer; a successful launch sets it, stop_shield clears it
  std::vector<base::net::IpAddress> originals;
  std::vector<vantle::AppliedItem> items_to_apply;  // appended by apply_protection
  std::vector<TamperEvent> repairs;                 // returned by check_and_repair
  bool report_outdated = false;                     // take_report_outdated's answer, cleared by it
  bool safe_mode = false;
  base::Result<Facts> facts = base::Error("nobody is signed in at the console");
  bool dry = false;
  base::Status uninstall_result = base::ok_status();
  base::Status release_result = base::ok_status();
  // The name of one call that throws instead of answering (a platform fault), or empty.
  std::string throw_on;
  // The name of one call whose first run waits in `hold` (a slow tool run), or empty.
  std::string slow_on;
  CallHold hold;

  // Every call in order, by name; launch_shield as "launch_shield:{text}". Read it once no other
  // thread calls the platform.
  std::vector<std::string> calls;
  std::optional<vantle::ProtectionPolicy> applied_policy;  // the last policy apply_protection got
  std::optional<vantle::ProtectionPolicy> checked_policy;  // the last policy check_and_repair got

  std::string identity() const override { return identity_text; }
  std::optional<ConsoleSession> console_session() override {
    note("console_session");
    return console;
  }
  base::Result<std::string> launch_app(const ConsoleSession&) override {
    note("launch_app");
    return launch_app_result;
  }
  base::Status launch_shield(const ConsoleSession&, const std::string& text) override {
    note("launch_shield", ":" + text);
    if (launch_shield_result.ok()) shield_up = true;
    return launch_shield_result;
  }
  base::Status stop_shield() override {
    note("stop_shield");
    shield_up = false;
    return stop_shield_result;
  }
  bool shield_running() override {
    note("shield_running");
    return shield_up;
  }
  std::vector<base::net::IpAddress> original_dns() override {
    note("original_dns");
    return originals;
  }
  void apply_protection(const vantle::ProtectionPolicy& policy,
                        std::vector<vantle::AppliedItem>& items) override {
    note("apply_protection");
    applied_policy = policy;
    items.insert(items.end(), items_to_apply.begin(), items_to_apply.end());
  }
  std::vector<TamperEvent> check_and_repair(const vantle::ProtectionPolicy& policy, int64_t) override {
    note("check_and_repair");
    checked_policy = policy;
    return repairs;
  }
  bool take_report_outdated() override { return std::exchange(report_outdated, false); }
  bool in_safe_mode() override {
    note("in_safe_mode");
    return safe_mode;
  }
  base::Result<Facts> lockdown_facts() override {
    note("lockdown_facts");
    return facts;
  }
  bool is_dry_run() const override { return dry; }
  base::Status uninstall() override {
    note("uninstall");
    return uninstall_result;
  }
  base::Status release_acls() override {
    note("release_acls");
    return release_result;
  }

 private:
  // Calls may come from two threads at once (a slow one with the state lock let go).
  void note(const std::string& name, const std::string& extra = "") {
    {
      std::lock_guard<std::mutex> lock(calls_mu_);
      calls.push_back(name + extra);
    }
    if (name == slow_on) hold.enter();
    if (name == throw_on) throw std::runtime_error(name + " failed in the fake");
  }
  std::mutex calls_mu_;
};

}  // namespace selk::guardian::testing
