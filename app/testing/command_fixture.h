// The command bodies' test bench: a real runtime on a temporary folder (or none), a scripted gate
// that can stand in for the runtime's, the fake application, and the effects the bodies cause (tray
// refreshes, standard-error lines). Tests only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_context.h"
#include "app/command_handler.h"
#include "app/testing/fake_framework.h"
#include "base/clock.h"
#include "base/mutex.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/store/testing/store_support.h"

namespace selk::app::testing {

// A gate whose answers the test sets; every call is one line ("unlock session password secret").
class ScriptedGate final : public vantle::AccessGate {
 public:
  vantle::GateState state;
  base::Result<vantle::GateTicket> unlock_answer = vantle::GateTicket{"session", 1, 2, "password", "mac"};
  base::Result<vantle::GateState> change_answer = vantle::GateState{};
  base::Result<vantle::GateTicket> session_answer = vantle::GateTicket{"pair", 1, 2, "session", "mac"};

  std::vector<std::string> calls() {
    base::MutexLock lock(mutex_);
    return calls_;
  }

  vantle::GateState status() override { return state; }
  base::Result<vantle::GateTicket> unlock(std::string_view action, std::string_view method,
                                          std::string_view secret) override {
    add("unlock " + std::string(action) + " " + std::string(method) + " [" + std::string(secret) + "]");
    return unlock_answer;
  }
  base::Result<vantle::GateState> request_delay() override {
    add("request_delay");
    return change_answer;
  }
  base::Result<vantle::GateState> cancel_delay() override {
    add("cancel_delay");
    return change_answer;
  }
  vantle::GateState lock() override {
    add("lock");
    return state;
  }
  base::Result<vantle::GateState> configure(const base::json::Value& config,
                                            const std::optional<vantle::GateTicket>& ticket) override {
    add("configure " + base::json::to_compact_text(config) +
        (ticket ? " ticket " + ticket->action : " no ticket"));
    return change_answer;
  }
  base::Result<vantle::GateTicket> session_ticket(std::string_view action) override {
    add("session_ticket " + std::string(action));
    return session_answer;
  }
  bool verify_ticket(const vantle::GateTicket&, std::string_view) override { return false; }
  std::optional<std::int64_t> delay_requested_at() override { return std::nullopt; }

 private:
  void add(std::string line) {
    base::MutexLock lock(mutex_);
    calls_.push_back(std::move(line));
  }
  base::Mutex mutex_;
  std::vector<std::string> calls_ GUARDED_BY(mutex_);
};

struct CommandFixture {
  // `stored`: the settings the runtime opens with; none: no runtime is open.
  explicit CommandFixture(std::optional<vantle::VantleConfig> stored = vantle::VantleConfig{}) {
    if (stored) {
      vantle::VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(*stored).ok()) std::abort();
      vantle::VantleOptions options;
      clock.wait_in_real_time();  // a monitor started here waits until it is stopped
      options.clock = &clock;
      options.protection = &protection;
      runtime = vantle::Vantle::open(dir.path(), vantle::testing_support::inert_vantle_services(),
                                     std::move(options));
    }
    context.runtime = [this] { return runtime; };
    context.refresh_tray = [this](App&) { app->journal.add("tray refresh"); };
    context.log = [this](std::string_view line) { app->journal.add("log " + std::string(line)); };
    context.guardian = [this] { return guardian; };
  }
  // Some commands start the runtime's household calls on detached threads, each holding the
  // runtime, which reads this fixture's clock: the fixture waits (bounded) until they let go.
  ~CommandFixture() {
    for (int i = 0; i < 1000 && runtime && runtime.use_count() > 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Puts `gate` in the runtime's gate slot (the authority stays).
  void use_gate(std::shared_ptr<vantle::AccessGate> gate) {
    runtime->install_authorities(gate, runtime->authority());
  }

  // Runs the body of `name` with `args` in the command table's order.
  base::Result<base::json::Value> call(std::string_view name, std::vector<ArgValue> args) {
    CommandCall c;
    c.id = *match_command(name);
    c.name = name;
    c.args = std::move(args);
    c.app = app;
    return bodies[c.id](c);
  }
  std::vector<std::string> journal() { return app->journal.lines(); }

  base::testing::TempDir dir;
  vantle::testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::shared_ptr<vantle::Vantle> runtime;
  std::shared_ptr<vantle::GuardianClient> guardian;
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  CommandContext context;
  CommandBodies bodies;
};

}  // namespace selk::app::testing
