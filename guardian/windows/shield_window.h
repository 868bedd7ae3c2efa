// The shield: one borderless, topmost tool window over the whole virtual screen, dark, with a
// short centred text, that refuses to close and takes the top and the foreground back twice a
// second. It ends only when its process is terminated (the guardian does that) or the window is
// destroyed. The guardian runs it as the system account on the user's desktop, so its window
// procedure opens no dialog, clipboard or shell, and its message loop drops timer messages that
// name a callback (a WM_TIMER with a non-zero lParam would make DispatchMessage call any address
// another program on the desktop posts).
//
// Thread: the process's one thread; call once per process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace selk::guardian {

// Shows the shield with `text` (none: the background only) until the message loop ends. Returns 0
// then, and 1 when the window class cannot be registered or the window cannot be made.
int32_t run_shield_window(const std::optional<std::string>& text);

}  // namespace selk::guardian
