// When the tray icon goes into the notification area. Right after a person signs in, Explorer's
// notification area may not be up yet and adding the icon fails; the app starts all the same and
// keeps trying: a few times on a timer, and whenever the shell announces a (re)created taskbar
// (the "TaskbarCreated" message), which also puts the icon back after Explorer restarts.
//
// The keeper decides only; `add` is the system's call (Shell_NotifyIconW(NIM_ADD) on Windows).
// Used on the event loop's thread alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace selk::app::platform {

class TrayIconKeeper {
 public:
  static constexpr std::chrono::milliseconds kRetryEvery{5000};
  static constexpr std::uint32_t kRetries = 6;

  // `add` adds the icon and says whether the shell took it.
  explicit TrayIconKeeper(std::function<bool()> add) : add_(std::move(add)) {}

  // The first attempt. True when the icon is in; otherwise a retry timer of kRetryEvery is due.
  bool start();
  // A retry timer fired: one more attempt while retries are left. True when the timer should keep
  // running (the icon is still out and retries remain).
  bool on_retry_timer();
  // The shell (re)created its taskbar: the icon, in or not before, is added again; retries left
  // are kept for a failure here. True when a retry timer is due.
  bool on_taskbar_created();

  bool added() const { return added_; }
  std::uint32_t retries_left() const { return retries_left_; }

 private:
  std::function<bool()> add_;
  bool added_ = false;
  std::uint32_t retries_left_ = kRetries;
};

}  // namespace selk::app::platform
