// The guardian's version: printed by `version`, written into the start-up line and the boot
// record, and reported in the status.
#pragma once

#include <string_view>

namespace selk::guardian {

inline constexpr std::string_view kGuardianVersion = "1.0.1";

}  // namespace selk::guardian
