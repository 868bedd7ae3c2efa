// The record of the system tools a guardian run has run, or in a dry run would have run: shared by
// reference between the install flow and the platform, which append every step's text to it.
//
// The recording rule of every step: in a dry run, log "dry-run: {text}", append the text and
// report success without doing anything; otherwise append the text first, then perform the step.
//
// Two rules for whoever performs the steps (the Windows platform):
//   - a tool is named by its full system path (the System32 folder's, for example), never by a
//     bare name looked up through PATH, which an unprivileged user could shadow;
//   - every tool run has a time limit (`time_limit_ms`): a tool still running past it is killed
//     and its step fails, so that a tool that never ends cannot hold its caller, which may hold
//     the guardian's state lock.
//
// Thread: any thread; the list has its own lock, taken for each append and each copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/poisonable.h"
#include "base/result.h"

namespace selk::guardian {

// How long one tool run may take before it is killed and its step fails; the recursive permission
// changes of whole folder trees get the longer limit.
inline constexpr int64_t kToolTimeLimitMs = 120'000;
inline constexpr int64_t kLongToolTimeLimitMs = 600'000;

class ToolRunner {
 public:
  // A runner whose steps are only logged and recorded.
  static std::shared_ptr<ToolRunner> new_dry_runner();
  // A runner whose steps are recorded and performed.
  static std::shared_ptr<ToolRunner> new_tool_runner();

  bool dry_run() const { return dry_run_; }
  int64_t time_limit_ms() const { return kToolTimeLimitMs; }

  // The recording rule (see the header): `perform` runs only outside a dry run, and its status is
  // the step's. A step's text names what it does; it never holds a secret (placeholders instead).
  [[nodiscard]] base::Status run_step(std::string_view text, const std::function<base::Status()>& perform);

  // A copy of the texts recorded so far, oldest first; empty when the list's lock is poisoned.
  std::vector<std::string> recorded_steps();

 private:
  explicit ToolRunner(bool dry_run) : dry_run_(dry_run) {}

  const bool dry_run_;
  base::PoisonableCell<std::vector<std::string>> steps_;
};

}  // namespace selk::guardian
