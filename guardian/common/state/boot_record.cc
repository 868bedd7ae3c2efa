#include "guardian/common/state/boot_record.h"

#include "base/files.h"
#include "base/path.h"
#include "base/saturating.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/state_file.h"
#include "guardian/common/version.h"

namespace selk::guardian {
namespace {

using base::saturating_add;
using base::saturating_sub;

constexpr int64_t kSameBootMs = 30'000;
constexpr int64_t kBootGapSilenceMs = 120'000;
constexpr int64_t kOrderlyStopSlackMs = 5'000;
constexpr int64_t kKillSuffixMs = 30'000;

TamperEvent event(TamperKind kind, int64_t at_ms, const std::string& detail, bool repaired) {
  return tamper_event(kind, at_ms, detail, repaired);
}

}  // namespace

std::string format_duration(uint64_t ms) {
  if (ms < 60'000) return std::to_string(ms / 1000) + " s";
  if (ms < 7'200'000) return std::to_string(ms / 60'000) + " min";
  return std::to_string(ms / 3'600'000) + " h " + std::to_string((ms / 60'000) % 60) + " min";
}

std::optional<int64_t> read_planned_restart(const std::string& state_dir, int64_t now_ms) {
  const std::string path = base::join_path(state_dir, kPlannedRestartFile);
  StateFileRead<Planned> read = read_state_file<Planned>(path);
  if (read.outcome != StateFileOutcome::kRead) return std::nullopt;  // an unparsable one is set aside
  const int64_t until = read.value.until_ms;
  if (until > now_ms && saturating_sub(until, now_ms) >= kPlannedRestartWindowMs + kPlannedRestartSlackMs) {
    set_aside_corrupt(path);
    return std::nullopt;
  }
  if (until > now_ms) return until;
  return std::nullopt;
}

base::Status save_boot_file(const std::string& path, const BootFile& record) {
  return write_file_atomically(path, base::json::to_pretty_text(record));
}

BootClassification classify_boot(const std::string& state_dir, int64_t now_ms, int64_t since_boot_ms,
                                 bool safe_mode) {
  BootClassification out;
  const std::string boot_path = base::join_path(state_dir, kBootFile);
  StateFileRead<BootFile> read = read_state_file<BootFile>(boot_path);
  std::optional<BootFile> previous;
  if (read.outcome == StateFileOutcome::kRead && read.value.alive_ms > 0) previous = std::move(read.value);
  out.earlier_start = previous.has_value();

  if (safe_mode)
    out.events.push_back(event(TamperKind::kSafeBoot, now_ms, "Windows started in Safe Mode", false));
  const std::optional<int64_t> planned = read_planned_restart(state_dir, now_ms);
  const int64_t boot_ms = now_ms - since_boot_ms;

  BootFile& record = out.record;
  record.boot_ms = boot_ms;
  record.alive_ms = now_ms;
  record.version = std::string(kGuardianVersion);
  record.planned_restart_until_ms = planned;
  if (!previous) {
    record.boots = 1;
    record.starts = 1;
  } else {
    const BootFile& prev = *previous;
    // The previous record may be hand-edited: its times hold at the ends of the range.
    const int64_t boot_difference = boot_ms > prev.boot_ms ? saturating_sub(boot_ms, prev.boot_ms)
                                                           : saturating_sub(prev.boot_ms, boot_ms);
    const bool new_boot = boot_difference >= kSameBootMs;
    const bool window_open = prev.planned_restart_until_ms && *prev.planned_restart_until_ms > now_ms;
    if (new_boot) {
      const int64_t silence = saturating_sub(boot_ms, prev.alive_ms);
      const bool no_orderly_stop =
          !prev.stopping_ms || saturating_add(*prev.stopping_ms, kOrderlyStopSlackMs) < prev.alive_ms;
      if (silence > kBootGapSilenceMs && no_orderly_stop) {
        out.events.push_back(event(TamperKind::kBootGap, now_ms,
                                   "no orderly shutdown; the guardian was silent for " +
                                       format_duration(static_cast<uint64_t>(silence)) +
                                       " before this boot (power loss, a forced restart, or a boot into "
                                       "Recovery or another system)",
                                   false));
      }
    } else if (planned) {
      if (prev.version == kGuardianVersion) {
        out.events.push_back(event(TamperKind::kGuardianStopped, now_ms,
                                   "an upgrade was announced but the same version (" + prev.version +
                                       ") started again: the guardian was stopped",
                                   true));
      }
    } else if (window_open) {
      // The announced window of the previous start still covers this one.
    } else {
      const int64_t gap = saturating_sub(now_ms, prev.alive_ms);
      std::string detail;
      if (prev.stopping_ms) {
        detail = "the guardian was stopped for " + format_duration(gap > 0 ? static_cast<uint64_t>(gap) : 0) +
                 " without the gate";
      } else {
        detail = "the guardian ended without stopping (killed or crashed) and was started again";
        if (gap > kKillSuffixMs) detail += " after " + format_duration(static_cast<uint64_t>(gap));
      }
      out.events.push_back(event(TamperKind::kGuardianStopped, now_ms, detail, true));
    }
    if (!planned && window_open) record.planned_restart_until_ms = prev.planned_restart_until_ms;
    record.boots = prev.boots + (new_boot ? 1 : 0);
    record.starts = prev.starts + 1;
  }

  if (base::Status saved = save_boot_file(boot_path, record); !saved.ok())
    log_line("boot record: " + saved.error().message());
  if (planned) {
    log_line("a planned restart (the installer announced it)");
    (void)base::remove_file(base::join_path(state_dir, kPlannedRestartFile));
  }
  return out;
}

}  // namespace selk::guardian
