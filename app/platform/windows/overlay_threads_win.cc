// The overlay thread's Windows start, until the overlay's windows are in the build: every start
// fails with a sentence, so a device's show reports it instead of claiming a cover that is not up.
#include <windows.h>

#include "app/platform/windows/overlay_client.h"

namespace selk::app::platform {
namespace {

class UnbuiltOverlayThreads final : public OverlayThreads {
 public:
  base::Status spawn(OverlayThreadEnds) override {
    return base::Error("the overlay's windows are not in this build yet");
  }
  base::Status post(std::uint64_t control, std::uint32_t message) override {
    if (!PostMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(control)), message, 0, 0)) {
      return base::Error("the overlay's control window is gone");
    }
    return base::ok_status();
  }
};

}  // namespace

std::unique_ptr<OverlayThreads> make_overlay_threads() { return std::make_unique<UnbuiltOverlayThreads>(); }

}  // namespace selk::app::platform
