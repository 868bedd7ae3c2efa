// What a paired PC reports to its household besides the sync: incidents, and the timeline with its
// screenshots. These are the report bodies the runtime's reporter threads run; the runtime decides
// whether to report at all (credential, data-collection level) and records failures.
//
// Texts are cut by characters before they leave (500 for summaries and timeline texts). Nothing is
// queued or retried: a report that fails is lost, and its failure goes to `note` with the step's
// name ("incident report", "timeline sync", "screenshot upload url", "screenshot attach").
//
// Every function blocks on the network; call them on a reporter thread, never on the monitor thread
// or under a runtime lock. Any thread; several may run at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/types.h"
#include "sensing-core/captured_frame.h"
#include "vantle/config/seat_config.h"
#include "vantle/seat/convex.h"

namespace selk::vantle {

inline constexpr size_t kReportTextChars = 500;

// The screenshots of one timeline entry: its sequence number and the frames the monitor kept.
struct TimelineScreenshots {
  uint64_t seq = 0;
  std::vector<std::shared_ptr<const sensing::CapturedFrame>> frames;
};

// A frame as the JPEG bytes the household stores, or none when it cannot be encoded.
using FrameEncoder = std::function<std::optional<std::string>(const sensing::CapturedFrame& frame)>;
// Records a failed step of a report (the runtime's note_sync_outcome).
using ReportFailure = std::function<void(std::string_view step, const ConvexError& error)>;

// "judge", "rule", "static", "typed", "override" or "host".
constexpr std::string_view timeline_kind_name(engine::TimelineKind kind) { return engine::label(kind); }

// A timeline entry as the household takes it: {"seq", "timestamp", "kind", "action" (the ladder
// level: none and message 0, nudge 1, cover 2, lock 3), "text" (its first 500 characters)}.
base::json::Value timeline_entry_to_convex(const engine::TimelineEntry& entry);

// "{base}-{number}": the base is the wall time in milliseconds at the first call in this process,
// the same for every later call.
std::string timeline_session_text(uint64_t number, int64_t now_ms);

// The arguments of "seats:reportIncident": the identification, `summary` cut to 500 characters,
// `level` and `timestamp`.
base::json::Value incident_args(const SeatCredential& credential, std::string_view summary, uint8_t level,
                                int64_t timestamp_ms);

// One incident: the mutation "seats:reportIncident"; a failure goes to `note` as "incident report".
void send_incident_report(const SeatCredential& credential, std::string_view summary, uint8_t level,
                          int64_t timestamp_ms, const ReportFailure& note, const ConvexOptions& options = {});

// One timeline report:
// 1. entries present: "timeline:report" with `session` and `entries`; a failure ("timeline sync")
//    ends the report, no screenshot is sent;
// 2. for each frame in order: encode it (a frame that does not encode is skipped), ask
//    "timeline:uploadUrl" (a failure, "screenshot upload url", stops the screenshots), upload the
//    JPEG there as "image/jpeg" (a failure stops the screenshots, recorded nowhere);
// 3. when no frame stopped the screenshots and at least one was stored: "timeline:attachScreenshots"
//    with `seq` and `storageIds` in frame order (a failure: "screenshot attach").
// A revoked credential at any call stops the rest of the report.
void send_timeline_report(const SeatCredential& credential, const std::string& session,
                          const std::vector<engine::TimelineEntry>& entries,
                          const std::optional<TimelineScreenshots>& screenshots, const FrameEncoder& encode,
                          const ReportFailure& note, const ConvexOptions& options = {});

}  // namespace selk::vantle
