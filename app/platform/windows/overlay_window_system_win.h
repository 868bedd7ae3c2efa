// The overlay's Win32 pieces shared by its Windows files: the window class names, the seam over
// Win32 and the covers' keyboard hook procedure. Overlay thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "app/platform/windows/overlay_window_system.h"

namespace selk::app::platform {

inline constexpr wchar_t kOverlayCoverClass[] = L"SelkVantleCover";
inline constexpr wchar_t kOverlayToastClass[] = L"SelkVantleToast";
inline constexpr wchar_t kOverlayControlClass[] = L"SelkVantleOverlayControl";

// The seam over Win32; windows are made with `module`'s classes.
std::unique_ptr<OverlayWindowSystem> win32_overlay_window_system(HINSTANCE module);

// Swallows what cover_key_decision says while the covers are up; the system calls it on the
// thread that installed it.
LRESULT CALLBACK cover_keyboard_hook_proc(int code, WPARAM message, LPARAM lparam);

}  // namespace selk::app::platform
