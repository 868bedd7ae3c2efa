// The Windows Enforcer: a client of the overlay thread ("selk-overlay"), which owns every window
// the app puts over the screen. The client starts the thread on first use, hands it commands
// through a channel plus a wake-up message to its control window, and waits a bounded time for
// each answer; the thread reports what happened to its windows as events. What the thread does
// with a command is the overlay thread's; the client only keeps the lock's end steady across
// repeated shows and notices a thread that died with covers up.
//
// Used from the thread that owns its Device; the only data shared with the overlay thread are the
// channels and `shown` (under its lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "base/channel.h"
#include "base/clock.h"
#include "base/one_shot.h"
#include "base/poisonable_mutex.h"
#include "base/thread_annotations.h"
#include "vantle/runtime/device.h"

namespace selk::app::platform {

// Private messages to the overlay's control window.
inline constexpr std::uint32_t kOverlayCommandsWaiting = 0x8001;
inline constexpr std::uint32_t kOverlayShutDown = 0x8002;

struct OverlayShow {
  base::ReplySender<base::Status> reply;
  vantle::Intervention intervention;
  std::optional<std::int64_t> deadline_ms;  // monotonic; a lock's end
};
struct OverlayClear {
  base::ReplySender<bool> reply;
};
using OverlayCommand = std::variant<OverlayShow, OverlayClear>;

// What the overlay shows now; written by the overlay thread only.
struct OverlayShown {
  base::PoisonableMutex mu;
  std::optional<vantle::Intervention> value GUARDED_BY(mu);
};

// The thread's ends of one start. The thread closes `commands` and `events` when it ends.
struct OverlayThreadEnds {
  std::shared_ptr<base::Channel<OverlayCommand>> commands;
  std::shared_ptr<base::Channel<vantle::OverlayEvent>> events;
  // Once: the control window's handle, or the thread's failure text.
  std::shared_ptr<base::Channel<base::Result<std::uint64_t>>> ready;
  std::shared_ptr<OverlayShown> shown;
};

// Starting the overlay thread and waking it; the Windows file's is the real thread.
class OverlayThreads {
 public:
  virtual ~OverlayThreads() = default;
  // Starts a detached thread over `ends`; the error is the system's reason.
  virtual base::Status spawn(OverlayThreadEnds ends) = 0;
  // Posts `message` to the control window; the error is the system's reason.
  virtual base::Status post(std::uint64_t control, std::uint32_t message) = 0;
};

// The overlay thread over the real system: the thread "selk-overlay" and its control window.
// Windows build only.
std::unique_ptr<OverlayThreads> make_overlay_threads();

inline constexpr std::int64_t kMaxLockMs = 86'400'000;

class OverlayClient final : public vantle::Enforcer {
 public:
  OverlayClient(std::unique_ptr<OverlayThreads> threads, std::shared_ptr<const base::Clock> clock,
                std::chrono::milliseconds wait = std::chrono::seconds(3));
  // Takes down whatever is up (through the thread) without an event.
  ~OverlayClient() override;

  vantle::EnforcementTier tier() override { return vantle::EnforcementTier::kShield; }
  base::Status show(const vantle::Intervention& intervention) override;
  base::Status clear() override;
  std::optional<vantle::Intervention> state() override;
  std::optional<vantle::OverlayEvent> poll_events() override;

 private:
  struct Running {
    std::shared_ptr<base::Channel<OverlayCommand>> commands;
    std::shared_ptr<base::Channel<vantle::OverlayEvent>> events;
    std::uint64_t control = 0;
  };
  struct LockCache {
    std::int64_t until_ms = 0;
    std::int64_t deadline_ms = 0;
  };

  base::Status start_thread();
  base::Status submit(OverlayCommand command);

  std::unique_ptr<OverlayThreads> threads_;
  std::shared_ptr<const base::Clock> clock_;
  const std::chrono::milliseconds wait_;
  std::optional<Running> running_;
  std::optional<LockCache> lock_;
  std::shared_ptr<OverlayShown> shown_ = std::make_shared<OverlayShown>();
};

}  // namespace selk::app::platform
