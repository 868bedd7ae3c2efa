// The bodies of the five diagnostics commands: judge_log (entries after `since`, 0 by default; at
// most `limit` capped at 1,000, 200 without it, 0 counted as 1), judge_log_clear (the sequence goes
// on), ai_stats_reset, sites_check (null when the site rules are off or nothing decides) and
// sites_status. The judge log and the usage record are the process's; the two site commands need
// the runtime ("the Vantle is not open yet").
//
// The bodies run on the command tasks; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/command_context.h"
#include "app/command_handler.h"

namespace selk::app {

inline constexpr std::uint64_t kJudgeLogDefaultCount = 200;
inline constexpr std::uint64_t kJudgeLogMaxCount = 1'000;

// How many judge-log entries one call answers at most.
std::uint64_t judge_log_count(std::optional<std::uint64_t> limit);

void add_diagnostics_commands(CommandBodies& bodies, const CommandContext& context);

}  // namespace selk::app
