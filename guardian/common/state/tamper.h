// Tamper events: what the guardian records when it notices an attempt to get round it or repairs
// something that was undone, and the three places an event goes (the recent events of the status
// reply, the numbered feed the pipe sessions push, and the household upload queue kept in
// tamper-queue.json).
//
// Thread: everything here runs with sole access to the guardian's state (its lock held, or the
// start-up thread before other threads exist).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/codec.h"
#include "vantle/records/tamper_event.h"
#include "vantle/records/tamper_kind.h"

namespace selk::guardian {

// The kinds are the app's own (one list for both programs).
using vantle::TamperKind;

// The kind's JSON name ("app_stopped", ...).
std::string_view tamper_kind_str(TamperKind kind);

// Details built from other texts are cut to this many bytes.
inline constexpr size_t kTamperDetailMaxBytes = 300;

// The event itself is the pipe's record (one description for both programs).
using vantle::TamperEvent;

// An event whose detail is cut to the longest prefix of at most kTamperDetailMaxBytes bytes that
// ends on a character boundary, after ill-formed UTF-8 has become U+FFFD (a negative time reads
// as 0).
TamperEvent tamper_event(TamperKind kind, int64_t at_ms, std::string_view detail, bool repaired);

// The events waiting for upload to the household, oldest first, and how many left the queue unsent
// because it was full since the seat round last reported that count.
struct SeatQueue {
  std::vector<TamperEvent> events;
  uint64_t dropped = 0;

  friend bool operator==(const SeatQueue&, const SeatQueue&) = default;
};

constexpr auto json_record(base::json::Tag<SeatQueue>) {
  namespace json = base::json;
  return json::record<SeatQueue>("SeatQueue", json::defaulted("events", &SeatQueue::events),
                                 json::defaulted("dropped", &SeatQueue::dropped));
}

inline constexpr size_t kRecentTamperLimit = 50;
inline constexpr size_t kTamperFeedLimit = 100;
inline constexpr size_t kSeatQueueLimit = 500;
inline constexpr std::string_view kTamperQueueFile = "tamper-queue.json";

// Events of one kind that one pipe peer's requests caused within a window, after the first.
struct PeerRepeat {
  int64_t since_ms = 0;  // the first one's time
  uint64_t left_out = 0;
  TamperEvent last;
};

// A peer's repeats of one kind are counted for this long, then summarised in one event.
inline constexpr int64_t kPeerRepeatWindowMs = 60'000;

// The guardian state's tamper collections, oldest first.
struct TamperRecords {
  std::deque<TamperEvent> recent_tamper;                     // at most 50; memory only
  std::deque<std::pair<uint64_t, TamperEvent>> tamper_feed;  // (push number, event), at most 100
  uint64_t tamper_feed_seq = 0;                              // the last push number given
  SeatQueue seat_queue;                                      // kept in tamper-queue.json
  // The pipe peer whose request is being carried out (its label), while a session's turn holds
  // the state; empty otherwise. Events recorded meanwhile are that peer's.
  std::string current_peer;
  std::map<std::pair<std::string, TamperKind>, PeerRepeat> peer_repeats;  // memory only
};

// The log line of an event: "tamper: {kind} — {detail}", then " (repaired)" when repaired.
std::string tamper_log_text(const TamperEvent& event);

// Records one event: logs it, adds it to the recent events (the oldest going past 50), to the
// upload queue (past 500 the oldest goes and `dropped` rises by one), and to the feed under the
// next push number (the first of a run is 1; the oldest go past 100), then saves the queue into
// `state_dir`. While a peer's request is carried out (`current_peer`), only the first event of a
// kind that peer causes within kPeerRepeatWindowMs is recorded; the others are counted, and once
// the window is over one event of that kind stands for them: "{n} more like this from {peer}
// within 60 s; the last: {detail}" (cut like tamper_event's), so that a flood from one peer
// cannot push everyone else's events out of the queue. A detail that is not well-formed UTF-8 is mended first
// (U+FFFD), so that one event can never make the queue file unreadable, and its control characters are
// escaped as the log's (log_safe). Never fails: a failed save is only logged.
void record_tamper(TamperRecords& records, const std::string& state_dir, TamperEvent event);

// Records the summaries of the peers' windows that are over at `now_ms`.
void settle_peer_repeats(TamperRecords& records, const std::string& state_dir, int64_t now_ms);

// Writes the queue to tamper-queue.json in `state_dir` as pretty JSON ({"events": [...],
// "dropped": n}). A failure is logged as "could not save tamper-queue.json: {error}".
void save_seat_queue(const std::string& state_dir, const SeatQueue& queue);

}  // namespace selk::guardian
