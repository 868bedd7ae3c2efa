#include <windows.h>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"

namespace selk::base {

int last_os_error() { return static_cast<int>(GetLastError()); }

std::string os_error_text(int code) {
  win::LocalPtr<wchar_t*> buffer;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(buffer.out()), 0, nullptr);
  std::string message;
  if (length != 0 && buffer.get() != nullptr) {
    message = win::from_wide(std::wstring_view(buffer.get(), length)).value_or("");
  }
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' ||
                              message.back() == '\t')) {
    message.pop_back();
  }
  if (message.empty()) message = "Unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

bool os_error_is_not_found(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool os_error_is_exists(int code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

}  // namespace selk::base
