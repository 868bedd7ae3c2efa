// An in-memory desktop for the overlay thread's tests: the windows it makes and other programs'
// windows, in one z-order (front first), with the foreground, timers and the keyboard hook. Every
// call that changes something is also written to `log` as one line, so that a test can say which
// calls a step made ("destroy 0x101", "foreground 0x101", "timer 0x10 1 250").
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/platform/windows/overlay_window_system.h"

namespace selk::app::platform::testing {

struct FakeOverlayWindow {
  std::string class_name;
  ScreenRect rect;
  std::uint32_t pid = 0;
  bool shown = false;
  bool minimized = false;
  WindowHandle root = 0;  // 0: its own root
  bool hung = false;
  std::uint32_t thread = 0;
  std::uint8_t alpha = 255;
  bool pinned = false;  // stays in front of everything, as a window that keeps raising itself
};

class FakeOverlayWindows final : public OverlayWindowSystem {
 public:
  static constexpr std::uint32_t kOwnPid = 4242;
  static constexpr std::uint32_t kOwnThread = 7;

  std::map<WindowHandle, FakeOverlayWindow> windows;
  std::vector<WindowHandle> z_order;  // front first
  WindowHandle foreground = 0;
  std::map<std::pair<WindowHandle, std::uint32_t>, std::uint32_t> timers;  // (window, id) -> period
  std::optional<std::uint64_t> hook;
  int hook_installs = 0;
  bool hook_fails = false;
  int creates_left = 1 << 30;  // creations that succeed before the rest fail
  std::int32_t dpi_value = 96;
  std::int32_t line_height = 17;  // of every font; a character is 8 pixels wide
  std::vector<std::string> log;

  // Another window at `rect`: in front of everything for good (`pinned`), or behind everything.
  WindowHandle add_foreign(const ScreenRect& rect, std::uint32_t pid, bool pinned = true) {
    WindowHandle h = next_++;
    windows[h] = FakeOverlayWindow{"Foreign", rect, pid, true, false, 0, false, 900, 255, pinned};
    z_order.push_back(h);
    return h;
  }
  // Another program destroys, hides or minimizes one of the overlay's windows.
  void kill(WindowHandle h) {
    windows.erase(h);
    std::erase(z_order, h);
    if (foreground == h) foreground = 0;
  }
  std::vector<WindowHandle> of_class(std::string_view class_name) const {
    std::vector<WindowHandle> out;
    for (const auto& [h, w] : windows) {
      if (w.class_name == class_name) out.push_back(h);
    }
    return out;
  }
  int count(std::string_view prefix) const {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }

  base::Result<WindowHandle> create_window(OverlayWindowKind kind, const ScreenRect& rect,
                                           bool activatable) override {
    const char* cls = kind == OverlayWindowKind::kCover ? "SelkVantleCover" : "SelkVantleToast";
    if (creates_left <= 0) {
      log.push_back(std::string("create failed ") + cls);
      return base::Error("Not enough memory resources are available to process this command (os error 8)");
    }
    --creates_left;
    WindowHandle h = next_++;
    windows[h] = FakeOverlayWindow{cls, rect, kOwnPid, false, false, 0, false, kOwnThread, 255, false};
    z_order.insert(z_order.begin(), h);
    log.push_back(std::string("create ") + cls + " " + rect_text(rect) + (activatable ? "" : " noactivate"));
    return h;
  }
  void destroy_window(WindowHandle h) override {
    log.push_back("destroy " + hex(h));
    kill(h);
  }
  bool is_window(WindowHandle h) const override { return windows.count(h) != 0; }
  bool is_shown(WindowHandle h) const override {
    auto it = windows.find(h);
    return it != windows.end() && it->second.shown && !it->second.minimized;
  }
  void show(WindowHandle h, bool restore) override {
    log.push_back("show " + hex(h) + (restore ? " restore" : ""));
    if (auto it = windows.find(h); it != windows.end()) {
      it->second.shown = true;
      if (restore) it->second.minimized = false;
    }
  }
  void place_topmost(WindowHandle h, const ScreenRect& rect) override {
    log.push_back("place " + hex(h) + " " + rect_text(rect));
    if (auto it = windows.find(h); it != windows.end()) {
      it->second.rect = rect;
      it->second.shown = true;
      to_front(h);
    }
  }
  void raise_topmost(WindowHandle h) override {
    log.push_back("raise " + hex(h));
    if (windows.count(h) != 0) to_front(h);
  }
  void exclude_from_capture(WindowHandle h) override { log.push_back("exclude " + hex(h)); }
  void round_corners(WindowHandle h) override { log.push_back("round " + hex(h)); }
  void set_alpha(WindowHandle h, std::uint8_t alpha) override {
    log.push_back("alpha " + hex(h) + " " + std::to_string(alpha));
    if (auto it = windows.find(h); it != windows.end()) it->second.alpha = alpha;
  }
  void repaint(WindowHandle h) override { log.push_back("repaint " + hex(h)); }
  void set_timer(WindowHandle h, std::uint32_t id, std::uint32_t period) override {
    log.push_back("timer " + hex(h) + " " + std::to_string(id) + " " + std::to_string(period));
    timers[{h, id}] = period;
  }
  void kill_timer(WindowHandle h, std::uint32_t id) override {
    log.push_back("kill timer " + hex(h) + " " + std::to_string(id));
    timers.erase({h, id});
  }

  WindowHandle foreground_window() const override { return foreground; }
  WindowHandle root_window(WindowHandle h) const override {
    auto it = windows.find(h);
    if (it == windows.end()) return 0;
    return it->second.root != 0 ? it->second.root : h;
  }
  WindowHandle window_at(std::int32_t x, std::int32_t y) const override {
    for (int pass = 0; pass < 2; ++pass) {
      for (WindowHandle h : z_order) {
        const FakeOverlayWindow& w = windows.at(h);
        if (w.pinned != (pass == 0)) continue;
        if (w.shown && !w.minimized && w.rect.left <= x && x < w.rect.right && w.rect.top <= y &&
            y < w.rect.bottom)
          return h;
      }
    }
    return 0;
  }
  std::uint32_t owner_process_id(WindowHandle h) const override {
    auto it = windows.find(h);
    return it == windows.end() ? 0 : it->second.pid;
  }
  std::string class_name(WindowHandle h) const override {
    auto it = windows.find(h);
    return it == windows.end() ? "" : it->second.class_name;
  }
  void minimize_async(WindowHandle h) override {
    log.push_back("minimize " + hex(h));
    if (auto it = windows.find(h); it != windows.end()) it->second.minimized = true;
  }

  std::int32_t dpi(WindowHandle) const override { return dpi_value; }
  std::int32_t measure_text(WindowHandle, OverlayFont, std::string_view text, std::int32_t width,
                            bool wrap) const override {
    if (text.empty()) return 0;
    if (!wrap) return line_height;
    const std::int32_t per_line = std::max<std::int32_t>(1, std::max(width, 1) / 8);
    const auto lines = (static_cast<std::int32_t>(text.size()) + per_line - 1) / per_line;
    return lines * line_height;
  }

  bool is_hung(WindowHandle h) const override {
    auto it = windows.find(h);
    return it != windows.end() && it->second.hung;
  }
  std::uint32_t window_thread(WindowHandle h) const override {
    auto it = windows.find(h);
    return it == windows.end() ? 0 : it->second.thread;
  }
  std::uint32_t current_thread() const override { return kOwnThread; }
  void attach_input(std::uint32_t thread, std::uint32_t to, bool attach) override {
    log.push_back(std::string(attach ? "attach " : "detach ") + std::to_string(thread) + " " +
                  std::to_string(to));
  }
  void bring_to_top(WindowHandle h) override {
    log.push_back("top " + hex(h));
    if (windows.count(h) != 0) to_front(h);
  }
  void set_foreground(WindowHandle h) override {
    log.push_back("foreground " + hex(h));
    if (windows.count(h) != 0) foreground = h;
  }
  void set_focus(WindowHandle h) override { log.push_back("focus " + hex(h)); }

  std::optional<std::uint64_t> install_keyboard_hook() override {
    log.push_back(hook_fails ? "hook failed" : "hook");
    if (hook_fails) return std::nullopt;
    ++hook_installs;
    hook = 0x4000 + static_cast<std::uint64_t>(hook_installs);
    return hook;
  }
  void remove_keyboard_hook(std::uint64_t h) override {
    log.push_back("unhook");
    if (hook == h) hook.reset();
  }

  static std::string hex(WindowHandle h) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(h));
    return text;
  }
  static std::string rect_text(const ScreenRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

 private:
  void to_front(WindowHandle h) {
    std::erase(z_order, h);
    z_order.insert(z_order.begin(), h);
  }
  WindowHandle next_ = 0x101;
};

}  // namespace selk::app::platform::testing
