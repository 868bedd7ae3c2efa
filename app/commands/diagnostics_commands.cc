#include "app/commands/diagnostics_commands.h"

#include <algorithm>

#include "inference/calls/judge_log.h"
#include "vantle/sites/site_checks.h"

namespace selk::app {
namespace {

using base::json::Value;

std::optional<std::uint64_t> number_arg(const CommandCall& call, std::size_t i) {
  const auto* n = std::get_if<std::uint64_t>(&call.args[i]);
  return n ? std::optional(*n) : std::nullopt;
}

}  // namespace

std::uint64_t judge_log_count(std::optional<std::uint64_t> limit) {
  const std::uint64_t count = limit ? std::min(*limit, kJudgeLogMaxCount) : kJudgeLogDefaultCount;
  return std::max<std::uint64_t>(count, 1);
}

void add_diagnostics_commands(CommandBodies& bodies, const CommandContext& context) {
  bodies.set("judge_log", [](CommandCall& call) -> base::Result<Value> {
    const std::uint64_t since = number_arg(call, 0).value_or(0);
    return inference::judge_log_to_value(
        inference::judge_log_since(since, judge_log_count(number_arg(call, 1))));
  });
  bodies.set("judge_log_clear", [](CommandCall&) -> base::Result<Value> {
    inference::clear_judge_log();
    return Value();
  });
  bodies.set("ai_stats_reset", [](CommandCall&) -> base::Result<Value> {
    inference::reset_usage_stats();
    return Value();
  });
  bodies.set("sites_check", [context](CommandCall& call) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    return vantle::sites_check_result(v->site_cache(), v->config().sites,
                                      std::get<std::string>(call.args[0]));
  });
  bodies.set("sites_status", [context](CommandCall&) -> base::Result<Value> {
    std::shared_ptr<vantle::Vantle> v = context.runtime();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    return vantle::site_database_status(v->site_cache(), v->config().sites);
  });
}

}  // namespace selk::app
