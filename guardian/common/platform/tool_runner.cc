#include "guardian/common/platform/tool_runner.h"

#include "guardian/common/state/log.h"

namespace selk::guardian {

std::shared_ptr<ToolRunner> ToolRunner::new_dry_runner() {
  return std::shared_ptr<ToolRunner>(new ToolRunner(true));
}

std::shared_ptr<ToolRunner> ToolRunner::new_tool_runner() {
  return std::shared_ptr<ToolRunner>(new ToolRunner(false));
}

base::Status ToolRunner::run_step(std::string_view text, const std::function<base::Status()>& perform) {
  if (dry_run_) log_line("dry-run: " + std::string(text));
  {
    auto steps = steps_.lock();
    // A poisoned list only loses its record; the step itself still runs (or is skipped) as asked.
    if (!steps.poisoned()) steps->emplace_back(text);
  }
  if (dry_run_) return base::ok_status();
  return perform();
}

std::vector<std::string> ToolRunner::recorded_steps() {
  auto steps = steps_.lock();
  if (steps.poisoned()) return {};
  return *steps;
}

}  // namespace selk::guardian
