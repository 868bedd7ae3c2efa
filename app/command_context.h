// What the command bodies reach besides their arguments: the runtime, the tray, standard error,
// the guardian link, and the uninstaller's launcher with its signature checks and clock. The
// program uses the process's own; tests hand in theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "app/framework.h"
#include "app/uninstall_launcher.h"
#include "base/clock.h"
#include "base/os/code_signing.h"
#include "vantle/guardian_client/guardian_client.h"
#include "vantle/runtime/guardian_link.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {

struct CommandContext {
  // The process's runtime, or null before the set-up step opened it.
  std::function<std::shared_ptr<vantle::Vantle>()> runtime = vantle::current_vantle;
  // Redraws the tray's lines and items from the runtime (the program: the shell's refresh_tray).
  std::function<void(App& app)> refresh_tray = [](App&) {};
  // One diagnostic line to standard error.
  std::function<void(std::string_view line)> log;
  // The guardian link's client, or null when no link was started.
  std::function<std::shared_ptr<vantle::GuardianClient>()> guardian = vantle::guardian_client;
  // Starting Selk's uninstaller, the checks of its signature, and the time its ticket file is named by.
  std::function<UninstallLauncher&()> uninstall_launcher = system_uninstall_launcher;
  std::function<base::CodeSigning&()> code_signing = base::system_code_signing;
  std::function<int64_t()> now_ms = [] { return base::SystemClock::instance().now_ms(); };
};

}  // namespace selk::app
