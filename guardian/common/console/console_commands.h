// The console commands that look at or talk to the installed guardian, and the shield:
//
//   status           the running guardian's status as JSON (8 s): 0 answered, 1 otherwise
//   selftest         the nine installation checks, one line each: 0 when none failed, 1 otherwise
//   prepare-upgrade  asks the guardian to open its upgrade window (60 s): 0 unlocked or none
//                    installed, 1 refused or no answer
//   uninstall        hands the guardian a gate ticket and waits up to 30 s for the service to go:
//                    0 removed, 1 error or still installed, 3 no guardian installed
//   shield           the full-screen cover the guardian starts in the user's session
//
// Each builds the installed guardian's paths from `--root` and reaches the machine only through the
// ConsoleSystem; the guardian they talk to is found as console_endpoint.h says (a development
// run's endpoint, else the installed pipe), and a status nobody answers says where it looked. Errors go to
// `err` as one line "selk-guardian: {text}"; results and check lines to `out`. Each returns the exit code.
//
// Thread: the console's main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "base/result.h"
#include "guardian/common/cli.h"
#include "guardian/common/console/console_system.h"
#include "vantle/records/gate_ticket.h"

namespace selk::guardian {

inline constexpr std::chrono::milliseconds kStatusLimit{8000};
inline constexpr std::chrono::milliseconds kPrepareUpgradeLimit{60'000};
inline constexpr int64_t kUninstallPollMs = 300;
inline constexpr int64_t kUninstallWaitMs = 30'000;
inline constexpr size_t kTicketFileMaxBytes = 64 * 1024;
inline constexpr std::string_view kDnsPausedSkip = "DNS filtering is paused in this build";
// Whether this build's guardian serves DNS at all: the installed service starts no resolver, so
// the three DNS checks of the self-test are skipped until it does.
inline constexpr bool kDnsFilteringPaused = true;

// The installed guardian's paths for the value of "--root" (empty: the real installation).
GuardianPaths installed_paths(const CliArgs& args);

// The pipe client the console commands use: the endpoint of console_endpoint.h, "cli:1.0.1" in the
// hello, the server checked against the installed program when it exists (as the app checks it).
[[nodiscard]] base::Result<std::shared_ptr<vantle::GuardianClient>> start_cli_client(
    const GuardianPaths& paths);

// The gate ticket of "--ticket": without one, "this needs --ticket (from the access gate in Selk
// Vantle)". A value naming a regular file (not a folder, not a link) is read from that file, at
// most 64 KiB, opened without following a link so that one swapped in after the look is refused;
// anything else is the ticket text itself. The text, blanks allowed around it, must be one
// GateTicket (object or array form), else "not a gate ticket: {reader's message}"; a message
// about a file's content names no value of it.
[[nodiscard]] base::Result<vantle::GateTicket> uninstall_with_ticket(const CliArgs& args);

enum class CheckOutcome { kFailed, kPassed, kSkipped };

// Writes "{FAIL|ok  |skip} {name}" and, when `detail` is not empty, " — {detail}", then a line
// break; a failure adds one to `failures`.
void print_check(int32_t& failures, CheckOutcome outcome, std::string_view name, std::string_view detail,
                 std::ostream& out);

int32_t status_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams);
// The checks in order; `dns_paused` skips the adapter, canary and firewall checks with
// kDnsPausedSkip (their probes are not asked).
int32_t selftest_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams,
                         bool dns_paused = kDnsFilteringPaused);
int32_t prepare_upgrade_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams);
int32_t uninstall_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams);
int32_t shield_command(const CliArgs& args, ConsoleSystem& system, CommandStreams streams);

}  // namespace selk::guardian
