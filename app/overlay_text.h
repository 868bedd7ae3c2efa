// What the on-screen overlay says for each intervention: the window's title, its text with the
// blank-text rule, the lower line of a hold, the button's label and a lock's countdown. Shared by
// every overlay form so that they read alike. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vantle/records/intervention.h"

namespace selk::app {

inline constexpr std::string_view kCoverButtonText = "OK, moving on";
inline constexpr std::string_view kHoldLine = "This lifts as soon as Selk can see and check again.";

// "A note from your judge", "A gentle nudge", "Screen covered", "Locked for a moment" or
// "Selk can't see right now".
std::string_view overlay_title(const vantle::Intervention& intervention);

// The text (a hold's reason); one that is empty or only white space becomes "A gentle nudge." for
// a message or nudge and "Take a breath." for the rest. Any other text is used as given.
std::string overlay_text(const vantle::Intervention& intervention);

// Whether the intervention is a toast (message, nudge) rather than covers (cover, lock, hold).
bool is_toast(const vantle::Intervention& intervention);

// "Unlocking…" at 0 (or less), "Unlocks in M:SS" under an hour, "Unlocks in H:MM:SS" from one hour
// on; the remaining time is rounded up to whole seconds.
std::string lock_countdown_text(std::int64_t remaining_ms);

}  // namespace selk::app
