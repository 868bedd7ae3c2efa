// The boot record: how the previous run ended and whether the system was restarted in between,
// worked out at every start from boot.json in the state folder, and the announced-upgrade file
// planned-restart.json that excuses the stop an upgrade causes.
//
// boot.json (`BootFile`), written whole, pretty, keys in the order of the struct. Read leniently:
// every key optional (numbers 0, times none, version empty), unknown keys ignored, a key given
// twice makes the file unreadable (set aside as boot.corrupt); the seven values are also read as an
// array in key order with trailing values defaulted. A record whose `alive_ms` is 0 or less counts
// as no record.
//
// planned-restart.json (`Planned`): `until_ms` required. The guardian only ever writes now +
// 900,000 ms, so a file whose `until_ms` lies 900,000 + 60,000 ms (clock slack) or more after the
// time given is no announcement (a planted file would otherwise keep the uninstall protection off
// for good): it is not in force and is set aside as planned-restart.corrupt, as an unparsable one is.
//
// A limit kept as it stands: the boot is told apart by wall-clock time minus time since boot, so a
// wall clock moved by 30 s or more while the guardian is down makes a kill in the same boot read as
// a new boot.
//
// Thread: classify_boot on the start-up thread before any other thread; afterwards boot.json has
// one writer at a time (the ticker, then the orderly stop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/result.h"
#include "guardian/common/state/tamper.h"

namespace selk::guardian {

inline constexpr std::string_view kBootFile = "boot.json";
inline constexpr std::string_view kPlannedRestartFile = "planned-restart.json";
// How far ahead the guardian announces a restart window, and the clock slack allowed beyond it.
inline constexpr int64_t kPlannedRestartWindowMs = 900'000;
inline constexpr int64_t kPlannedRestartSlackMs = 60'000;

struct BootFile {
  int64_t boot_ms = 0;   // when the system's current boot began: wall clock minus time since boot
  int64_t alive_ms = 0;  // the last time this guardian was known to run
  std::optional<int64_t> stopping_ms;               // when it decided to stop in order
  std::optional<int64_t> planned_restart_until_ms;  // an announced window that covered this start
  uint64_t boots = 0;                               // distinct system boots the guardian started in
  uint64_t starts = 0;                              // guardian starts
  std::string version;                              // the guardian that wrote it

  friend bool operator==(const BootFile&, const BootFile&) = default;
};

constexpr auto json_record(base::json::Tag<BootFile>) {
  namespace json = base::json;
  return json::record<BootFile>(
      "BootFile", json::defaulted("boot_ms", &BootFile::boot_ms),
      json::defaulted("alive_ms", &BootFile::alive_ms),
      json::optional_null("stopping_ms", &BootFile::stopping_ms),
      json::optional_null("planned_restart_until_ms", &BootFile::planned_restart_until_ms),
      json::defaulted("boots", &BootFile::boots), json::defaulted("starts", &BootFile::starts),
      json::defaulted("version", &BootFile::version));
}

struct Planned {
  int64_t until_ms = 0;

  friend bool operator==(const Planned&, const Planned&) = default;
};

constexpr auto json_record(base::json::Tag<Planned>) {
  namespace json = base::json;
  return json::record<Planned>("Planned", json::required("until_ms", &Planned::until_ms));
}

// What the start found: this run's record and the events to record, in order.
struct BootClassification {
  BootFile record;
  std::vector<TamperEvent> events;
  bool earlier_start = false;  // boot.json held a record of an earlier start
};

// Whether an announced upgrade is in force at `now_ms`, and its end. In force exactly when
// planned-restart.json parses and `until_ms` is later than `now_ms` and less than
// kPlannedRestartWindowMs + kPlannedRestartSlackMs after it. Unparsable or too far ahead: set aside
// as planned-restart.corrupt. Missing or unreadable: not in force. Logs nothing.
std::optional<int64_t> read_planned_restart(const std::string& state_dir, int64_t now_ms);

// Classifies this start from boot.json: `now_ms` the start time, `since_boot_ms` the system's
// uptime, `safe_mode` the platform's answer. Events: "safe_boot" first when in Safe Mode, then at
// most one "boot_gap" or "guardian_stopped" (the cases of the previous run's end); each at
// `now_ms`. Writes the new record to boot.json (a failure logged as "boot record: {error}"); when
// an upgrade was announced logs "a planned restart (the installer announced it)" and deletes the
// file. Never fails.
BootClassification classify_boot(const std::string& state_dir, int64_t now_ms, int64_t since_boot_ms,
                                 bool safe_mode);

// Writes the record to `path` as above; the write error's text on failure.
base::Status save_boot_file(const std::string& path, const BootFile& record);

// "{s} s" under a minute, "{m} min" under two hours, else "{h} h {m} min" (whole units).
std::string format_duration(uint64_t ms);

}  // namespace selk::guardian
