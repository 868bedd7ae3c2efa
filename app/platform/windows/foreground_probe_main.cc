// selk-foreground-probe: prints what the sensor's readers see of the window in front, the sessions
// and the display list, one "name: value" line each. A diagnostic for a support session and the
// program the Windows-build test drives under Wine.
//
// Usage: selk-foreground-probe [--wait-class CLASS] [--wait-ms N]
// With --wait-class it polls every 100 ms, up to N ms (default 10,000), until the foreground
// window's class is CLASS, and exits 1 when it never was; otherwise it exits 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/platform/windows/foreground.h"
#include "app/platform/windows/session.h"
#include "app/platform/windows/version_resource.h"
#include "app/platform/windows/window_system.h"

namespace selk::app::platform {
namespace {

const char* service_text(ServiceState state) {
  switch (state) {
    case ServiceState::kNotInstalled:
      return "not installed";
    case ServiceState::kStarting:
      return "starting";
    case ServiceState::kRunning:
      return "running";
    case ServiceState::kNotRunning:
      return "not running";
    case ServiceState::kUnknown:
      break;
  }
  return "unknown";
}

void print_rect(const ScreenRect& r) { std::printf("%d,%d-%d,%d", r.left, r.top, r.right, r.bottom); }

int probe(std::string_view wait_class, long wait_ms) {
  auto windows = system_window_system();
  auto processes = system_process_images();
  auto versions = system_version_resources();
  auto monitors = system_monitors();
  auto sessions = system_sessions();

  WindowHandle window = windows->foreground_window();
  std::string class_name = windows->class_name(window);
  for (long waited = 0; !wait_class.empty() && class_name != wait_class && waited < wait_ms; waited += 100) {
    Sleep(100);
    window = windows->foreground_window();
    class_name = windows->class_name(window);
  }
  std::uint32_t pid = windows->owner_process_id(window);
  std::string path = processes->exe_path(pid).value_or("");
  std::printf("window: %s\n", window == 0 ? "none" : "present");
  std::printf("class: %s\n", class_name.c_str());
  std::printf("title: %s\n", windows->title(window).c_str());
  std::printf("exe: %s\n", path.c_str());
  std::printf("app: %s\n",
              path.empty() ? std::string(kUnknownApp).c_str() : app_name_for(*versions, path).c_str());
  std::printf("shell surface: %s\n", is_shell_surface(class_name, path) ? "yes" : "no");
  std::printf("input desktop: %s\n", windows->input_desktop_name().value_or("(unreadable)").c_str());
  std::printf("on input desktop: %s\n", on_input_desktop(*windows) ? "yes" : "no");
  std::printf("own session: %u\n", sessions->own_session());
  std::printf("console session: %u\n", sessions->console_session());
  std::printf("session locked: %s\n", sessions->session_locked() ? "yes" : "no");
  std::printf("guardian service: %s\n", service_text(sessions->service_state(kGuardianServiceName)));
  auto displays = list_displays(*monitors);
  std::printf("displays: %zu\n", displays.size());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const DisplayInfo& d = displays[i];
    std::printf("display %zu: %s monitor ", i, d.device_name.c_str());
    print_rect(d.monitor_rect);
    std::printf(" work ");
    print_rect(d.work_rect);
    std::printf("%s\n", d.primary ? " primary" : "");
  }
  std::fflush(stdout);
  return wait_class.empty() || class_name == wait_class ? 0 : 1;
}

}  // namespace
}  // namespace selk::app::platform

int main(int argc, char** argv) {
  std::string_view wait_class;
  long wait_ms = 10000;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--wait-class" && i + 1 < argc) {
      wait_class = argv[++i];
    } else if (arg == "--wait-ms" && i + 1 < argc) {
      wait_ms = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: selk-foreground-probe [--wait-class CLASS] [--wait-ms N]\n");
      return 2;
    }
  }
  return selk::app::platform::probe(wait_class, wait_ms);
}
