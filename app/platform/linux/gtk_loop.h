// Work handed to the GTK event loop. GTK and WebKitGTK may be used from one thread only, the one
// that runs the loop; other threads (the monitor, the tray's refresher, the command pool, the
// guardian link) reach them only through these two calls.
//
// The loop's thread is the one holding a `LoopOwnership`: it owns GLib's default main context from
// the moment it takes it, also while it is still setting up and has not entered the loop. Without
// that, GLib runs work handed over before the loop starts on the handing thread itself, next to the
// loop thread's own GTK calls.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"

namespace selk::app::linux_form {

// Makes the calling thread the loop's for its life: taken before any other thread may hand work
// over, on the thread that then runs the loop. Not copyable; released when destroyed.
class LoopOwnership {
 public:
  LoopOwnership();
  ~LoopOwnership();
  LoopOwnership(const LoopOwnership&) = delete;
  LoopOwnership& operator=(const LoopOwnership&) = delete;
};

// Runs `fn` on the loop's thread: at once when called there, else queued; it runs when the loop
// next iterates. Any thread.
void post_to_loop(std::function<void()> fn);

// Runs `fn` on the loop's thread and answers its status: at once when called there, else waits for
// the loop at most `wait` and answers the error `no_answer` when it did not run in time (it still
// runs later). Any thread.
[[nodiscard]] base::Status call_on_loop(std::function<base::Status()> fn, std::chrono::milliseconds wait,
                                        const std::string& no_answer);

}  // namespace selk::app::linux_form
