// Which keys the covers' low-level keyboard hook swallows while covers are up: the Windows keys
// (down and, when its down was swallowed, up), Alt+Tab, Alt+F4, Ctrl+Esc and Alt+Esc. Everything
// else, the key-ups of Tab, F4 and Escape included, goes on to the next hook, so the covers' own
// Tab and dismissal keys still work. Pure; the hook calls it on the overlay thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace selk::app::platform {

struct CoverKeyEvent {
  bool action = true;  // the hook code is HC_ACTION and a key record came with it
  bool down = true;    // WM_KEYDOWN or WM_SYSKEYDOWN
  std::uint32_t virtual_key = 0;
  bool alt = false;  // the key record's Alt flag
};

struct CoverKeyDecision {
  bool swallow = false;
  bool windows_key_swallowed = false;  // the flag's new value
  bool operator==(const CoverKeyDecision&) const = default;
};

// `covered`: covers are up. `windows_key_swallowed`: a Windows-key press was eaten and its release
// is still to come.
CoverKeyDecision cover_key_decision(const CoverKeyEvent& event, bool ctrl_down, bool covered,
                                    bool windows_key_swallowed);

// The two flags the hook reads: covers are up (written by the overlay thread) and a Windows-key
// press was swallowed (set by the hook, taken on the key's release).
struct CoverKeyFlags {
  std::atomic<bool> covered{false};
  std::atomic<bool> windows_key_swallowed{false};
};
// The process's.
CoverKeyFlags& cover_key_flags();

}  // namespace selk::app::platform
