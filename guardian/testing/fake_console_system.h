// A machine for the console commands' tests: a service manager that answers from a script, a
// registry and adapter list held in maps, a canary probe with a set answer, time that moves only
// when the command sleeps, and pipe clients that go where the test says.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/fake_clock.h"
#include "guardian/common/console/console_system.h"
#include "guardian/testing/fake_windows_system.h"
#include "vantle/guardian_client/guardian_client.h"

namespace selk::guardian::testing {

class FakeConsoleSystem final : public ConsoleSystem {
 public:
  // The endpoint clients connect to; empty: the client cannot start.
  std::string endpoint;
  // service_exists answers these in turn, then the last one for ever.
  std::deque<base::Result<bool>> exists{false};
  std::optional<ServiceState> state;
  std::optional<std::string> sddl;
  FakeWindowsSystem registry;
  bool canary_refused = false;
  int canary_probes = 0;
  base::FakeClock fake_clock{0};
  int exists_calls = 0;
  std::optional<std::optional<std::string>> shield_text;  // what run_shield was given

  base::Result<std::shared_ptr<vantle::GuardianClient>> guardian_client(const GuardianPaths&) override {
    if (endpoint.empty()) return base::Error("no client here");
    return vantle::GuardianClient::start(
        endpoint, "cli:1.0.1",
        [](const std::string&, const base::Result<base::PipePeerFacts>&) { return base::ok_status(); });
  }
  base::Result<bool> service_exists() override {
    ++exists_calls;
    base::Result<bool> answer = exists.front();
    if (exists.size() > 1) exists.pop_front();
    return answer;
  }
  std::optional<ServiceState> service_state() override { return state; }
  std::optional<std::string> read_service_sddl() override { return sddl; }
  WindowsSystem& windows_system() override { return registry; }
  bool resolver_refuses_canary() override {
    ++canary_probes;
    return canary_refused;
  }
  const base::Clock& clock() override { return fake_clock; }
  int32_t run_shield(const std::optional<std::string>& text, std::ostream&) override {
    shield_text = text;
    return 0;
  }
};

}  // namespace selk::guardian::testing
