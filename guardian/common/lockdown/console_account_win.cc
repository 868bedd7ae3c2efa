// clang-format off
#include <windows.h>
#include <wtsapi32.h>
// clang-format on

#include "base/os/wide_win.h"
#include "guardian/common/lockdown/lockdown_facts.h"

namespace selk::guardian {
namespace {

// A text the session service hands out, freed with WTSFreeMemory.
class SessionText {
 public:
  SessionText() = default;
  SessionText(const SessionText&) = delete;
  SessionText& operator=(const SessionText&) = delete;
  ~SessionText() {
    if (text_ != nullptr) WTSFreeMemory(text_);
  }
  LPWSTR* out() { return &text_; }
  std::string utf8() const { return text_ != nullptr ? base::win::from_wide_lenient(text_) : std::string(); }

 private:
  LPWSTR text_ = nullptr;
};

std::optional<std::string> session_text(DWORD session, WTS_INFO_CLASS what) {
  SessionText text;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, text.out(), &bytes)) return std::nullopt;
  return text.utf8();
}

}  // namespace

std::optional<ConsoleAccount> console_account() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return std::nullopt;
  std::optional<std::string> user = session_text(session, WTSUserName);
  if (!user || user->empty()) return std::nullopt;
  // A session without a readable domain is looked up by its user name alone.
  return ConsoleAccount{*user, session_text(session, WTSDomainName).value_or("")};
}

}  // namespace selk::guardian
