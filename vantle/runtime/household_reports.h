// What the monitor hands the household backend: tamper events, incidents and the timeline (with
// screenshots of the verdict that caused an intervention). The runtime's report operations start
// them on threads of their own and never report back into the tick; the bodies below make the
// backend calls on those threads.
//
// Texts are cut by characters before they leave (300 for tamper details, 500 for summaries and
// timeline texts). Nothing is queued or retried: a report that fails is lost, and its failure goes
// to `note` with the step's name ("tamper report", "incident report", "timeline sync", "screenshot
// upload url", "screenshot attach").
//
// The report bodies block on the network: call them on a reporter thread, never on the monitor
// thread or under a runtime lock. Any thread; several may run at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "engine/raw.h"
#include "engine/types.h"
#include "vantle/config/seat_config.h"
#include "vantle/records/tamper_event.h"
#include "vantle/seat/convex.h"

namespace selk::vantle {

// The frames captured in the pass of the verdict whose timeline row is `timeline_seq`, shared
// with the engine (red, green, blue, alpha), not copied.
struct TimelineScreenshots {
  std::uint64_t timeline_seq = 0;
  std::vector<engine::RawCaptureRef> frames;
};

// Stand-ins for the runtime's own reporters (tests); an empty member leaves the report to the runtime.
struct HouseholdReports {
  std::function<void(std::vector<TamperEvent> events)> tamper;
  // `level`: message 0, nudge 1, cover 2, lock 3, hold 2.
  std::function<void(std::string text, std::uint8_t level, std::int64_t at_ms)> incident;
  // `session`: the engine's generation.
  std::function<void(std::uint64_t session, std::vector<engine::TimelineEntry> entries,
                     std::optional<TimelineScreenshots> screenshots)>
      timeline;
};

inline constexpr size_t kReportTextChars = 500;
inline constexpr size_t kTamperChunk = 50;

// A frame as the JPEG bytes the household stores, or none when it cannot be encoded.
using FrameEncoder = std::function<std::optional<std::string>(const engine::RawCapture& frame)>;
// The household's encoder: a JPEG at quality 80, scaled down to 1024 pixels wide when wider; none
// for a frame whose buffer does not match its dimensions or that the encoder refuses.
FrameEncoder household_frame_encoder();
// Records a failed step of a report (the runtime's note_sync_outcome).
using ReportFailure = std::function<void(std::string_view step, const ConvexError& error)>;

// "judge", "rule", "static", "typed", "override" or "host".
constexpr std::string_view timeline_kind_name(engine::TimelineKind kind) { return engine::label(kind); }

// A timeline entry as the household takes it: {"seq", "timestamp", "kind", "action" (the ladder
// level: none and message 0, nudge 1, cover 2, lock 3), "text" (its first 500 characters)}.
base::json::Value timeline_entry_to_convex(const engine::TimelineEntry& entry);

// Sends the events in chunks of at most 50 ("seats:reportTamper" with the identification and
// `events`); the first failing chunk ends the report and is its result, later chunks unsent.
std::optional<ConvexError> report_tamper(const SeatCredential& credential,
                                         const std::vector<TamperEvent>& events,
                                         const ConvexOptions& options = {});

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
//    with `seq` (the screenshots' timeline_seq) and `storageIds` in frame order (a failure: "screenshot
//    attach").
// A revoked credential at any call stops the rest of the report.
void send_timeline_report(const SeatCredential& credential, const std::string& session,
                          const std::vector<engine::TimelineEntry>& entries,
                          const std::optional<TimelineScreenshots>& screenshots, const FrameEncoder& encode,
                          const ReportFailure& note, const ConvexOptions& options = {});

}  // namespace selk::vantle
