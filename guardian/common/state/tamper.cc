#include "guardian/common/state/tamper.h"

#include "base/path.h"
#include "base/utf8.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/state_file.h"

namespace selk::guardian {

std::string_view tamper_kind_str(TamperKind kind) { return base::json::enum_text(kind); }

TamperEvent tamper_event(TamperKind kind, int64_t at_ms, std::string_view detail, bool repaired) {
  TamperEvent event;
  event.kind = kind;
  event.at_ms = at_ms < 0 ? 0 : at_ms;  // the guardian never writes a time before 1970
  // Ill-formed bytes (from a system message, say) become U+FFFD first: stored raw they would make
  // the whole queue file unreadable at the next start.
  std::string text = base::to_valid_utf8(detail);
  // The longest prefix of at most 300 bytes that ends between two characters.
  size_t end = 0;
  for (auto it = base::Utf8Chars(text).begin(); it.offset() < text.size(); ++it) {
    if (it.offset() + it.length() > kTamperDetailMaxBytes) break;
    end = it.offset() + it.length();
  }
  text.resize(end);
  event.detail = std::move(text);
  event.repaired = repaired;
  return event;
}

std::string tamper_log_text(const TamperEvent& event) {
  std::string text = "tamper: ";
  text += tamper_kind_str(event.kind);
  text += " \xE2\x80\x94 ";  // an em dash
  text += event.detail;
  if (event.repaired) text += " (repaired)";
  return text;
}

namespace {

// Puts one event into every collection and saves the queue.
void store(TamperRecords& records, const std::string& state_dir, TamperEvent event) {
  log_line(tamper_log_text(event));

  if (records.recent_tamper.size() >= kRecentTamperLimit) records.recent_tamper.pop_front();
  records.recent_tamper.push_back(event);

  // One event leaves per addition, so a queue read longer than the limit keeps its length.
  auto& queue = records.seat_queue;
  if (queue.events.size() >= kSeatQueueLimit) {
    queue.events.erase(queue.events.begin());
    ++queue.dropped;
  }
  queue.events.push_back(event);

  ++records.tamper_feed_seq;
  records.tamper_feed.emplace_back(records.tamper_feed_seq, std::move(event));
  while (records.tamper_feed.size() > kTamperFeedLimit) records.tamper_feed.pop_front();

  save_seat_queue(state_dir, queue);
}

}  // namespace

void record_tamper(TamperRecords& records, const std::string& state_dir, TamperEvent event) {
  if (!base::is_valid_utf8(event.detail)) event.detail = base::to_valid_utf8(event.detail);
  // Details quote peers and tools; escaped like the log, they cannot pass for lines of their own
  // in the household's view either.
  event.detail = log_safe(event.detail);
  settle_peer_repeats(records, state_dir, event.at_ms);
  if (!records.current_peer.empty()) {
    auto [it, first] =
        records.peer_repeats.try_emplace({records.current_peer, event.kind}, PeerRepeat{event.at_ms, 0, {}});
    if (!first) {
      ++it->second.left_out;
      it->second.last = std::move(event);
      return;
    }
  }
  store(records, state_dir, std::move(event));
}

void settle_peer_repeats(TamperRecords& records, const std::string& state_dir, int64_t now_ms) {
  for (auto it = records.peer_repeats.begin(); it != records.peer_repeats.end();) {
    if (now_ms - it->second.since_ms < kPeerRepeatWindowMs) {
      ++it;
      continue;
    }
    const PeerRepeat done = std::move(it->second);
    const std::string peer = it->first.first;
    it = records.peer_repeats.erase(it);
    if (done.left_out == 0) continue;
    store(records, state_dir,
          tamper_event(done.last.kind, now_ms,
                       std::to_string(done.left_out) + " more like this from " + peer + " within " +
                           std::to_string(kPeerRepeatWindowMs / 1000) + " s; the last: " + done.last.detail,
                       done.last.repaired));
  }
}

void save_seat_queue(const std::string& state_dir, const SeatQueue& queue) {
  const std::string path = base::join_path(state_dir, kTamperQueueFile);
  base::Status status = write_file_atomically(path, base::json::to_pretty_text(queue));
  if (!status.ok())
    log_line("could not save " + std::string(kTamperQueueFile) + ": " + status.error().message());
}

}  // namespace selk::guardian
