// A shell over a real runtime for tests: the runtime on a temporary folder with a fake clock, a
// gate whose tickets the test scripts (and may hold back until it lets them go), fake devices, the
// fake framework's tray attached without its refresh thread, and a guardian the test scripts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "app/testing/fake_framework.h"
#include "app/tray.h"
#include "base/mutex.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/access/access_gate.h"
#include "vantle/access/local_settings_authority.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/store/testing/store_support.h"

namespace selk::app::testing {

class HoldingGate final : public vantle::AccessGate {
 public:
  // Tickets are granted unless `refusal` is set; while `held`, a ticket request waits for `release`.
  std::optional<std::string> refusal;

  void hold() {
    base::MutexLock lock(mu_);
    held_ = true;
  }
  void release() {
    base::MutexLock lock(mu_);
    held_ = false;
    cv_.notify_all();
  }
  // Waits until a ticket request is waiting on the hold.
  void wait_until_entered() {
    base::MutexLock lock(mu_);
    lock.wait(cv_, [&]() REQUIRES(mu_) { return waiting_ > 0; });
  }
  std::vector<std::string> actions() {
    base::MutexLock lock(mu_);
    return actions_;
  }

  vantle::GateState status() override { return {}; }
  base::Result<vantle::GateTicket> unlock(std::string_view, std::string_view, std::string_view) override {
    return base::Error("not scripted");
  }
  base::Result<vantle::GateState> request_delay() override { return base::Error("not scripted"); }
  base::Result<vantle::GateState> cancel_delay() override { return base::Error("not scripted"); }
  vantle::GateState lock() override { return {}; }
  base::Result<vantle::GateState> configure(const base::json::Value&,
                                            const std::optional<vantle::GateTicket>&) override {
    return base::Error("not scripted");
  }
  base::Result<vantle::GateTicket> session_ticket(std::string_view action) override {
    base::MutexLock lock(mu_);
    actions_.emplace_back(action);
    ++waiting_;
    cv_.notify_all();
    lock.wait(cv_, [&]() REQUIRES(mu_) { return !held_; });
    --waiting_;
    if (refusal) return base::Error(*refusal);
    return vantle::GateTicket{std::string(action), 1000, 2000, "open", "seal"};
  }
  bool verify_ticket(const vantle::GateTicket&, std::string_view) override { return true; }
  std::optional<int64_t> delay_requested_at() override { return std::nullopt; }

 private:
  base::Mutex mu_;
  std::condition_variable cv_;
  bool held_ GUARDED_BY(mu_) = false;
  int waiting_ GUARDED_BY(mu_) = 0;
  std::vector<std::string> actions_ GUARDED_BY(mu_);
};

class ScriptedGuardian final : public GuardianLinkView {
 public:
  std::optional<std::string> refusal;
  std::vector<std::int64_t> planned_until;
  base::Status planned_stop(const vantle::GateTicket&, std::int64_t until_ms) override {
    planned_until.push_back(until_ms);
    if (refusal) return base::Error(*refusal);
    return base::ok_status();
  }
  std::unique_ptr<vantle::Protector> protector() override {
    return std::make_unique<vantle::fakes::FakeProtector>();
  }
};

struct ShellFixture {
  explicit ShellFixture(vantle::VantleConfig config = {}) {
    vantle::VantleOptions options;
    clock.wait_in_real_time();  // a monitor started here waits until it is stopped
    options.clock = &clock;
    options.protection = &protection;
    options.utc_offset = [](std::int64_t) { return std::optional<std::int64_t>(0); };
    {
      vantle::VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    runtime = vantle::Vantle::open(dir.path(), vantle::testing_support::inert_vantle_services(),
                                   std::move(options));
    runtime->install_authorities(gate, runtime->authority());
    shell->vantle = [this] { return open ? runtime : nullptr; };
    shell->utc_offset = [](std::int64_t) { return std::optional<std::int64_t>(0); };
    shell->log = [this](std::string_view line) { app->journal.add("log " + std::string(line)); };
    shell->spawn = [](std::function<void()> body) { body(); };
    shell->device.sensor = [this](bool keystrokes) {
      sensor_keystrokes.push_back(keystrokes);
      // A person at an editor: the first pass of a started monitor finds nothing to report, so a
      // test that reads the tray right after the start does not race that pass's error.
      auto sensor = std::make_unique<vantle::fakes::FakeSensor>();
      sensor->script([](vantle::fakes::FakeSensor::Script& s) { s.focus = vantle::FocusContext{"Editor"}; });
      return sensor;
    };
    shell->device.enforcer = [this]() {
      auto e = std::make_unique<vantle::fakes::FakeEnforcer>();
      enforcers.push_back(e.get());
      return e;
    };
  }
  ~ShellFixture() {
    if (runtime) runtime->stop_monitor();
    // The runtime's household calls run on detached threads holding it, and it reads this
    // fixture's clock: they let go first (bounded).
    for (int i = 0; i < 1000 && runtime && runtime.use_count() > 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // The tray's items, as build_tray keeps them, without its refresh thread.
  void attach_tray() {
    for (const MenuEntry& e : tray_menu()) {
      if (!e.is_separator()) app->items[e.id] = std::make_shared<FakeMenuItem>(e.id, e.text, e.enabled);
    }
    std::array<std::shared_ptr<MenuItem>, 8> kept;
    for (std::size_t k = 0; k < kTrayKeptItems.size(); ++k)
      kept[k] = app->items.at(std::string(kTrayKeptItems[k]));
    std::lock_guard<std::mutex> lock(shell->tray->mu);
    shell->tray->items = kept;
  }
  FakeMenuItem& item(std::string_view id) { return *app->items.at(std::string(id)); }
  // Marks the status line, so that a test can tell whether a refresh happened since.
  void mark_stale() { (void)item("status").set_text("stale"); }
  bool refreshed() { return item("status").text != "stale"; }
  void save(const vantle::VantleConfig& c) {
    if (!runtime->store()->save(c).ok()) std::abort();
  }

  base::testing::TempDir dir;
  vantle::testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<HoldingGate> gate = std::make_shared<HoldingGate>();
  std::shared_ptr<vantle::Vantle> runtime;
  bool open = true;
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<Shell> shell = std::make_shared<Shell>();
  std::vector<bool> sensor_keystrokes;
  std::vector<vantle::fakes::FakeEnforcer*> enforcers;
};

}  // namespace selk::app::testing
