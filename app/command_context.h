// What the command bodies reach besides their arguments: the runtime, the tray, standard error and
// the guardian link. The program uses the process's own; tests hand in theirs.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/framework.h"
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
};

}  // namespace selk::app
