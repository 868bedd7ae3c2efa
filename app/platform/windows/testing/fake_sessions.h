// Scripted session and service answers for the sensor's tests.
#pragma once

#include <map>
#include <string>

#include "app/platform/windows/session.h"

namespace selk::app::platform::testing {

struct FakeSessions final : Sessions {
  std::uint32_t own = 1;
  std::uint32_t console = 1;
  bool locked = false;
  // Services missing here are not installed.
  std::map<std::string, ServiceState, std::less<>> services;

  std::uint32_t own_session() const override { return own; }
  std::uint32_t console_session() const override { return console; }
  bool session_locked() const override { return locked; }
  ServiceState service_state(std::string_view name) const override {
    auto it = services.find(name);
    return it == services.end() ? ServiceState::kNotInstalled : it->second;
  }
};

}  // namespace selk::app::platform::testing
