#include <windows.h>

#include "base/os/user_name.h"
#include "base/os/wide_win.h"

namespace selk::base::os {

std::string current_user_name() {
  wchar_t buffer[257];  // UNLEN + 1
  DWORD size = static_cast<DWORD>(std::size(buffer));
  if (!GetUserNameW(buffer, &size) || size == 0) return "unknown user";
  return win::from_wide(std::wstring_view(buffer, size - 1)).value_or("unknown user");
}

}  // namespace selk::base::os
