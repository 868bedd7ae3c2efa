// The desktop bodies of the 20 mobile commands (15 "android_", 5 "ios_"). The same front end runs
// everywhere; on this platform each answers a fixed not-implemented sentence, in three cases after
// real steps: android_give_control_back asks the gate for "uninstall" and stops the monitor,
// android_apps needs a household seat to share with, ios_capture_stop asks the gate for
// "stop_monitor". The Android bodies assemble the native plugin's method call they would make (and
// drop it), so its shape is kept where a mobile build would send it.
//
// The bodies run on the command tasks; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_context.h"
#include "app/command_handler.h"
#include "base/json.h"

namespace selk::app {

inline constexpr std::string_view kAndroidOnlyText =
    "not_implemented: selk-sensing native plugin is Android-only";
inline constexpr std::string_view kIosOnlyText = "not_implemented: the iOS device layer runs only on iOS";
inline constexpr std::string_view kBreathText = "Take a breath. Is this what you came here for?";

// A call of the native sensing plugin: its method and JSON arguments.
struct NativeCall {
  std::string method;
  base::json::Value args;
  friend bool operator==(const NativeCall&, const NativeCall&) = default;
};

// android_enforce's call: rung 0 "enforcer.release" {}; rung 1 "enforcer.apply" with a nudge,
// any other rung with a cover; the text is `reason` as given unless it is absent or blank.
NativeCall android_enforce_call(std::uint8_t rung, const std::optional<std::string>& reason);

void add_mobile_commands(CommandBodies& bodies, const CommandContext& context);

}  // namespace selk::app
