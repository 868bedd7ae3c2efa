#include "guardian/common/platform/session_text_win.h"

#include "base/os/handle_win.h"
#include "base/os/wide_win.h"

namespace selk::guardian {

std::optional<std::string> session_text(uint32_t session, WTS_INFO_CLASS what) {
  base::win::WtsMemory text;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, text.out(), &bytes))
    return std::nullopt;
  return text.get() != nullptr ? base::win::from_wide_lenient(text.get()) : std::string();
}

}  // namespace selk::guardian
