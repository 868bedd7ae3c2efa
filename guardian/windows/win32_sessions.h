// The session and process calls of the app and shield launches (SessionSystem) over Win32: the
// console session (WTSGetActiveConsoleSessionId, WTSQuerySessionInformationW), the process
// snapshot (Toolhelp, ProcessIdToSessionId), the tokens (WTSQueryUserToken, OpenProcessToken,
// DuplicateTokenEx, SetTokenInformation) and CreateProcessAsUserW on "winsta0\default" with the
// user's environment block. Failures are the system error texts of session_launches.h.
#pragma once

#include <memory>

#include "guardian/common/platform/session_launches.h"

namespace selk::guardian {

std::unique_ptr<SessionSystem> new_win32_sessions();

}  // namespace selk::guardian
