// The foreground context the sensor reports on each tick. Plain value; any thread.
#pragma once

#include <optional>
#include <string>

namespace selk::vantle {

struct FocusContext {
  std::string app;                    // the program's display name
  std::optional<std::string> app_id;  // a stable identifier, compared with the protected programs
  std::optional<std::string> title;   // the window title
  std::optional<std::string> url;     // the address, when the window is a browser
  bool off_desktop = false;           // the lock screen or the secure desktop

  friend bool operator==(const FocusContext&, const FocusContext&) = default;
};

}  // namespace selk::vantle
