// In-memory windows, processes and monitors for the tests of the sensor and the covers.
#pragma once

#include <map>

#include "app/platform/windows/window_system.h"

namespace selk::app::platform::testing {

struct FakeWindow {
  std::string class_name;
  std::string title;
  std::uint32_t owner_pid = 0;
  std::vector<WindowHandle> children;
};

struct FakeWindowSystem final : WindowSystem {
  WindowHandle foreground = 0;
  std::map<WindowHandle, FakeWindow> windows;
  std::optional<std::string> input_desktop = "Default";

  WindowHandle foreground_window() const override { return foreground; }
  std::string class_name(WindowHandle w) const override { return find(w).class_name; }
  std::string title(WindowHandle w) const override { return find(w).title; }
  std::uint32_t owner_process_id(WindowHandle w) const override { return find(w).owner_pid; }
  std::vector<ChildWindow> child_windows(WindowHandle w) const override {
    std::vector<ChildWindow> out;
    for (WindowHandle child : find(w).children)
      out.push_back({child, class_name(child), owner_process_id(child)});
    return out;
  }
  std::optional<std::string> input_desktop_name() const override { return input_desktop; }

 private:
  const FakeWindow& find(WindowHandle w) const {
    static const FakeWindow kNone;
    auto it = windows.find(w);
    return it == windows.end() ? kNone : it->second;
  }
};

struct FakeProcessImages final : ProcessImages {
  std::map<std::uint32_t, std::string> paths;
  std::optional<std::string> exe_path(std::uint32_t pid) const override {
    auto it = paths.find(pid);
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
};

// Monitors in enumeration order; one without info stands for a monitor that cannot be read.
struct FakeMonitors final : Monitors {
  std::vector<std::pair<MonitorHandle, std::optional<DisplayInfo>>> monitors;
  std::vector<MonitorHandle> enumerate() const override {
    std::vector<MonitorHandle> out;
    for (const auto& m : monitors) out.push_back(m.first);
    return out;
  }
  std::optional<DisplayInfo> info(MonitorHandle monitor) const override {
    for (const auto& m : monitors) {
      if (m.first == monitor) return m.second;
    }
    return std::nullopt;
  }
};

}  // namespace selk::app::platform::testing
