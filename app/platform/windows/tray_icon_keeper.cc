#include "app/platform/windows/tray_icon_keeper.h"

namespace selk::app::platform {

bool TrayIconKeeper::start() {
  added_ = add_();
  return added_;
}

bool TrayIconKeeper::on_retry_timer() {
  if (added_ || retries_left_ == 0) return false;
  --retries_left_;
  added_ = add_();
  return !added_ && retries_left_ > 0;
}

bool TrayIconKeeper::on_taskbar_created() {
  added_ = add_();
  return !added_ && retries_left_ > 0;
}

}  // namespace selk::app::platform
