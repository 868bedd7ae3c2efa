// clang-format off
#include <windows.h>
#include <wtsapi32.h>
// clang-format on

#include "guardian/common/lockdown/lockdown_facts.h"
#include "guardian/common/platform/session_text_win.h"

namespace selk::guardian {

std::optional<ConsoleAccount> console_account() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return std::nullopt;
  std::optional<std::string> user = session_text(session, WTSUserName);
  if (!user || user->empty()) return std::nullopt;
  // A session without a readable domain is looked up by its user name alone.
  return ConsoleAccount{*user, session_text(session, WTSDomainName).value_or("")};
}

}  // namespace selk::guardian
