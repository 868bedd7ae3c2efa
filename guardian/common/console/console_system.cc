#include "guardian/common/console/console_system.h"

#include <array>

#include "guardian/common/console/canary_probe.h"
#include "guardian/common/console/console_commands.h"

namespace selk::guardian {

std::optional<ServiceState> service_state_from_raw(uint32_t raw) {
  if (raw < 1 || raw > 7) return std::nullopt;
  return static_cast<ServiceState>(raw);
}

std::string service_state_text(const std::optional<ServiceState>& state) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "Stopped", "StartPending", "StopPending", "Running", "ContinuePending", "PausePending", "Paused"};
  if (!state) return "None";
  const auto index = static_cast<uint32_t>(*state);
  if (index < 1 || index > kNames.size()) return "None";
  return "Some(" + std::string(kNames[index - 1]) + ")";
}

base::Result<std::shared_ptr<vantle::GuardianClient>> ConsoleSystem::guardian_client(
    const GuardianPaths& paths) {
  return start_cli_client(paths);
}

bool ConsoleSystem::resolver_refuses_canary() {
  return guardian::resolver_refuses_canary({base::net::IpAddress::v4_loopback(), 53});
}

const base::Clock& ConsoleSystem::clock() { return base::SystemClock::instance(); }

}  // namespace selk::guardian
