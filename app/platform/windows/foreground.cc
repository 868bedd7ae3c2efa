#include "app/platform/windows/foreground.h"

#include <array>

#include "base/unicode.h"

namespace selk::app::platform {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (base::ascii_lower(a[i]) != base::ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string exe_stem(std::string_view path) {
  std::size_t sep = path.find_last_of("\\/");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return std::string(name);
}

bool is_lock_screen_exe(std::string_view path) {
  std::string stem = exe_stem(path);
  return ascii_iequal(stem, "LogonUI") || ascii_iequal(stem, "LockApp");
}

bool is_shell_surface(std::string_view class_name, std::string_view path) {
  static constexpr std::array<std::string_view, 4> kClasses = {"Shell_TrayWnd", "Shell_SecondaryTrayWnd",
                                                               "Progman", "WorkerW"};
  for (std::string_view c : kClasses) {
    if (class_name == c) return true;
  }
  static constexpr std::array<std::string_view, 4> kStems = {"StartMenuExperienceHost", "ShellExperienceHost",
                                                             "SearchHost", "SearchApp"};
  std::string stem = exe_stem(path);
  for (std::string_view s : kStems) {
    if (ascii_iequal(stem, s)) return true;
  }
  return false;
}

std::string app_name_for(std::string_view path, const std::optional<std::string>& description) {
  if (description && !description->empty() && description->size() <= 80 &&
      !ascii_iequal(*description, "app") && !ascii_iequal(*description, "application")) {
    return *description;
  }
  std::string stem = exe_stem(path);
  if (!stem.empty()) return stem;
  return std::string(kUnknownApp);
}

}  // namespace selk::app::platform
