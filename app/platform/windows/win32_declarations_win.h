// Declarations the Windows SDK documents but mingw-w64's headers lack, written from the public
// documentation of their layouts. For *_win.cc files only; each layout is checked by its size so
// that a wrong field shows at compile time, not as a misread buffer at run time.
#pragma once

#include <windows.h>
#include <wtsapi32.h>

#include <cstddef>

namespace selk::app::platform::win32 {

// WTSQuerySessionInformationW's information class for the extended session record.
inline constexpr WTS_INFO_CLASS kWtsSessionInfoEx = static_cast<WTS_INFO_CLASS>(25);

// WTSINFOEX_LEVEL1_W.SessionFlags.
inline constexpr LONG kWtsSessionStateLock = 0;
inline constexpr LONG kWtsSessionStateUnlock = 1;
inline constexpr LONG kWtsSessionStateUnknown = -1;

struct WTSINFOEX_LEVEL1_W {
  ULONG SessionId;
  WTS_CONNECTSTATE_CLASS SessionState;
  LONG SessionFlags;
  WCHAR WinStationName[WINSTATIONNAME_LENGTH + 1];
  WCHAR UserName[USERNAME_LENGTH + 1];
  WCHAR DomainName[DOMAIN_LENGTH + 1];
  LARGE_INTEGER LogonTime;
  LARGE_INTEGER ConnectTime;
  LARGE_INTEGER DisconnectTime;
  LARGE_INTEGER LastInputTime;
  LARGE_INTEGER CurrentTime;
  DWORD IncomingBytes;
  DWORD OutgoingBytes;
  DWORD IncomingFrames;
  DWORD OutgoingFrames;
  DWORD IncomingCompressedBytes;
  DWORD OutgoingCompressedBytes;
};

union WTSINFOEX_LEVEL_W {
  WTSINFOEX_LEVEL1_W WTSInfoExLevel1;
};

struct WTSINFOEXW {
  DWORD Level;
  WTSINFOEX_LEVEL_W Data;
};

static_assert(sizeof(WTSINFOEX_LEVEL1_W) == 224);
static_assert(sizeof(WTSINFOEXW) == 232);
static_assert(offsetof(WTSINFOEXW, Data) == 8);

// DwmSetWindowAttribute's rounded-corner preference (Windows 11; older systems refuse it).
inline constexpr DWORD kDwmwaWindowCornerPreference = 33;
inline constexpr DWORD kDwmwcpRound = 2;

}  // namespace selk::app::platform::win32
