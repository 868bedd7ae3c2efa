#include <windows.h>

#include "base/named_thread.h"
#include "base/os/wide_win.h"

namespace selk::base {

void set_current_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607; looked up so that older systems (and Wine
  // builds without it) simply leave the thread unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set == nullptr) return;
  const std::optional<std::wstring> wide = win::to_wide(name);
  if (wide) (void)set(GetCurrentThread(), wide->c_str());
}

}  // namespace selk::base
