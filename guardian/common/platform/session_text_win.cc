#include "guardian/common/platform/session_text_win.h"

#include "base/os/wide_win.h"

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

}  // namespace

std::optional<std::string> session_text(uint32_t session, WTS_INFO_CLASS what) {
  SessionText text;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, text.out(), &bytes)) return std::nullopt;
  return text.utf8();
}

}  // namespace selk::guardian
