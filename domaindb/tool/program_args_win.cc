#include <windows.h>
// shellapi.h needs the definitions of windows.h.
#include <shellapi.h>

#include "base/os/handle_win.h"
#include "domaindb/tool/program_args.h"

namespace selk::domaindb {

std::vector<std::string> program_args(int argc, char** argv) {
  int count = 0;
  base::win::LocalPtr<LPWSTR*> wide;
  *wide.out() = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide.get() == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < count; ++i) {
    const wchar_t* w = wide.get()[i];
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, text.data(), n, nullptr, nullptr);
    text.resize(text.size() - 1);  // the terminating NUL
    args.push_back(std::move(text));
  }
  return args;
}

}  // namespace selk::domaindb
