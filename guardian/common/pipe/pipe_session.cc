#include "guardian/common/pipe/pipe_session.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/codec.h"
#include "base/os/local_pipe.h"
#include "base/path.h"
#include "base/saturating.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/common/state/boot_record.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/state_file.h"
#include "vantle/records/pipe_envelope.h"

namespace selk::guardian {
namespace json = base::json;
namespace {

constexpr size_t kChunkBytes = 65'536;

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

// The `kind` of a message object when it is a string.
std::string_view raw_kind(const json::Value& msg) {
  const json::Value* kind = msg.find("kind");
  if (kind == nullptr || !kind->is_string()) return {};
  return kind->as_string();
}

// The message's `ticket` in either form; a missing, mistyped or malformed one is none.
std::optional<vantle::GateTicket> raw_ticket(const json::Value& msg) {
  const json::Value* t = msg.find("ticket");
  if (t == nullptr) return std::nullopt;
  if (const json::Object* o = t->object_if()) return gate_ticket_from_object(*o);
  if (const json::Array* a = t->array_if()) return gate_ticket_from_array(*a);
  return std::nullopt;
}

GuardianToApp gate_verify(GuardianState& state, const json::Value& msg, int64_t now_ms) {
  const json::Value* action_value = msg.find("action");
  const std::string action = action_value && action_value->is_string() ? action_value->as_string() : "";
  base::Status verified = verify_gate_ticket(state.gate, raw_ticket(msg), action, now_ms);
  if (!verified.ok()) return error_reply(verified.error().code(), verified.error().message());
  return vantle::OkAnswer{};
}

// Opening the upgrade window gives the guardian's folders and service their ordinary rights back
// for fifteen minutes, which is all an administrator needs to remove Selk. So an administrator
// needs the access gate's word for stopping the guardian; the system account, which the product's
// setup runs as and which may stop the service anyway, does not.
GuardianToApp prepare_upgrade(GuardianState& state, const PipePeer& peer, const json::Value& msg,
                              int64_t now_ms) {
  if (!peer.system && !peer.elevated) {
    record_tamper(state, tamper_event_str(
                             vantle::TamperKind::kUninstallAttempt, now_ms,
                             "an unprivileged process asked to unlock Selk for an upgrade; refused", false));
    return error_reply("forbidden", "only the installer (as an administrator) may prepare an upgrade");
  }
  if (!peer.system) {
    base::Status redeemed = redeem_ticket_saved(state, raw_ticket(msg), "stop_guardian", now_ms);
    if (!redeemed.ok()) {
      record_tamper(state,
                    tamper_event(vantle::TamperKind::kUninstallAttempt, now_ms,
                                 "an administrator asked to unlock Selk for an upgrade without the access "
                                 "gate; refused: " +
                                     redeemed.error().message(),
                                 false));
      return error_reply(redeemed.error().code(), redeemed.error().message());
    }
  }
  const json::Value* restart_value = msg.find("restart");
  const bool restart = restart_value != nullptr && restart_value->is_bool() && restart_value->as_bool();
  const int64_t until = base::saturating_add(now_ms, kPlannedRestartWindowMs);
  base::Status written = write_file_atomically(base::join_path(state.paths.state_dir, kPlannedRestartFile),
                                               json::to_pretty_text(Planned{until}));
  if (!written.ok()) return error_reply("internal", written.error().message());
  state.watch.planned_stop_until_ms = until;
  base::Status released = [&state] {
    std::lock_guard<std::mutex> protection(state.protection_work->mu);  // waits for a running step
    return state.platform->release_acls();
  }();
  if (!released.ok()) {
    log_line("prepare-upgrade: " + released.error().message());
    return error_reply("unlock", released.error().message());
  }
  log_line(restart ? "an upgrade is starting; restarting into the new guardian" : "an upgrade is starting");
  if (restart) state.restart_requested = true;
  return vantle::OkAnswer{};
}

// The session's own two kinds, served from the message as JSON.
enum class RawKind { kNone, kPrepareUpgrade, kGateVerify };

// One non-blank line as read and decoded before the state lock is taken: the id its reply goes
// under, and either that reply already, or what the locked state must carry out.
struct DecodedLine {
  uint64_t id = 0;
  std::optional<GuardianToApp> answered;
  RawKind raw = RawKind::kNone;
  json::Value msg;                       // the message of a raw kind
  std::optional<AppToGuardian> request;  // every other kind
};

// The kind word of a message in either form, when it is a string.
std::optional<std::string_view> named_kind(const json::Value& msg) {
  if (msg.is_object()) {
    const json::Value* kind = msg.find("kind");
    if (kind != nullptr && kind->is_string()) return kind->as_string();
  } else if (const json::Array* a = msg.array_if(); a != nullptr && !a->empty() && (*a)[0].is_string()) {
    return (*a)[0].as_string();
  }
  return std::nullopt;
}

bool is_pipe_request_kind(std::string_view kind) {
  const auto kinds = pipe_request_kinds();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

GuardianToApp unknown_message(std::string_view error) {
  return error_reply("unknown", "unknown or malformed message: " + std::string(error));
}

DecodedLine decode_line(std::string_view line) {
  DecodedLine out;
  if (line.size() > vantle::kMaxLineBytes) {
    out.answered = error_reply("bad_request", "not a message: message too large");
    return out;
  }
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  base::Result<vantle::EnvelopeLine> envelope = read_request_envelope(line);
  if (!envelope.ok()) {
    out.answered = error_reply("bad_request", "not a message: " + envelope.error().message());
    return out;
  }
  out.id = envelope->id;
  base::Result<json::Value> msg = parse_message(envelope->msg);
  if (!msg.ok()) {
    out.answered = unknown_message(msg.error().message());
    return out;
  }
  if (msg->is_object()) {
    const std::string_view kind = raw_kind(*msg);
    if (kind == "prepare_upgrade" || kind == "gate_verify") {
      out.raw = kind == "prepare_upgrade" ? RawKind::kPrepareUpgrade : RawKind::kGateVerify;
      out.msg = std::move(*msg);
      return out;
    }
  }
  // A kind nobody serves is told every kind there is, the session's own two among them.
  if (const auto kind = named_kind(*msg); kind && !is_pipe_request_kind(*kind)) {
    out.answered = unknown_message(unknown_request_kind(*kind).message());
    return out;
  }
  base::Result<AppToGuardian> request = deserialize_app_to_guardian(std::move(*msg));
  if (!request.ok()) {
    out.answered = unknown_message(request.error().message());
    return out;
  }
  out.request = std::move(*request);
  return out;
}

// The reply of a decoded line, carried out on the locked state at the turn's time.
GuardianToApp carry_out(GuardianState& state, const PipePeer& peer, DecodedLine& line, int64_t now_ms) {
  if (line.answered) return std::move(*line.answered);
  switch (line.raw) {
    case RawKind::kPrepareUpgrade:
      return prepare_upgrade(state, peer, line.msg, now_ms);
    case RawKind::kGateVerify:
      return gate_verify(state, line.msg, now_ms);
    case RawKind::kNone:
      break;
  }
  return handle_request(state, std::move(*line.request), now_ms);
}

// The time bounds of a session that a newcomer or a slow client cannot stretch.
class SessionClock {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SessionClock(const SessionLimits& limits)
      : limits_(limits), hello_by_(Clock::now() + limits.hello) {}

  void greeted() { hello_by_.reset(); }
  // A whole line was taken: the next one has its own bound.
  void line_taken() { line_by_.reset(); }
  // Before a read, with whether some bytes of the next line are gathered already.
  void gathering(bool some) {
    if (some && !line_by_) line_by_ = Clock::now() + limits_.line;
  }
  // The wait the next read may have; zero or less when a bound has passed.
  std::chrono::milliseconds next_read() const {
    std::chrono::milliseconds limit = limits_.read;
    const Clock::time_point now = Clock::now();
    for (const auto& by : {hello_by_, line_by_}) {
      if (by) limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(*by - now));
    }
    return limit;
  }

 private:
  const SessionLimits& limits_;
  std::optional<Clock::time_point> hello_by_;
  std::optional<Clock::time_point> line_by_;
};

}  // namespace

std::optional<uint64_t> SessionRoster::admit(SessionStream& stream) {
  std::lock_guard<std::mutex> hold(mu_);
  if (entries_.size() >= capacity_) {
    auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.greeted; });
    if (oldest == entries_.end()) return std::nullopt;
    oldest->stream->interrupt();
    entries_.erase(oldest);
  }
  const uint64_t place = next_place_++;
  entries_.push_back(Entry{place, &stream, false});
  return place;
}

void SessionRoster::greeted(uint64_t place) {
  std::lock_guard<std::mutex> hold(mu_);
  for (Entry& e : entries_) {
    if (e.place == place) e.greeted = true;
  }
}

void SessionRoster::leave(uint64_t place) {
  std::lock_guard<std::mutex> hold(mu_);
  entries_.remove_if([&](const Entry& e) { return e.place == place; });
}

void SessionRoster::interrupt_all() {
  std::lock_guard<std::mutex> hold(mu_);
  for (Entry& e : entries_) e.stream->interrupt();
}

size_t SessionRoster::live() const {
  std::lock_guard<std::mutex> hold(mu_);
  return entries_.size();
}

std::string peer_label(const PipePeer& peer) {
  std::string label = "pid " + std::to_string(peer.pid) + " " + log_safe(peer.path);
  if (peer.system) {
    label += " (SYSTEM)";
  } else if (peer.elevated) {
    label += " (elevated)";
  }
  return label;
}

TurnOutput session_turn(GuardianCell& cell, const PipePeer& peer, std::string_view line,
                        const std::function<int64_t()>& now_ms, uint64_t& feed_position) {
  TurnOutput out;
  if (is_blank(line)) return out;
  DecodedLine decoded = decode_line(line);
  std::string label = peer_label(peer);
  out.greeted = decoded.request && std::holds_alternative<vantle::HelloRequest>(*decoded.request);
  std::vector<TamperEvent> pushes;
  GuardianToApp reply;
  {
    auto guard = cell.lock();
    if (guard.poisoned()) {
      out.state_unusable = true;
      return out;
    }
    GuardianState& state = *guard;
    // Read under the lock: a request that waited behind a long holder is judged at the time it
    // is carried out, so a ticket that ran out meanwhile does not pass.
    const int64_t now = now_ms();
    settle_peer_repeats(state.tamper, state.paths.state_dir, now);
    {
      // The events this request causes are the peer's, so that its repeats are counted.
      struct PeerTurn {
        TamperRecords& records;
        PeerTurn(TamperRecords& r, std::string label) : records(r) {
          records.current_peer = std::move(label);
        }
        ~PeerTurn() { records.current_peer.clear(); }
      } turn(state.tamper, std::move(label));
      reply = carry_out(state, peer, decoded, now);
    }
    for (const auto& [seq, event] : state.tamper.tamper_feed) {
      if (seq > feed_position) pushes.push_back(event);
    }
    feed_position = state.tamper.tamper_feed_seq;
  }
  for (const TamperEvent& event : pushes) {
    base::Result<std::string> pushed = serialize_guardian_to_app(0, vantle::TamperAnswer{event});
    if (pushed.ok()) out.bytes += *pushed;
  }
  base::Result<std::string> written = serialize_guardian_to_app(decoded.id, reply);
  if (!written.ok())
    written = serialize_guardian_to_app(decoded.id, error_reply("internal", written.error().message()));
  if (written.ok()) out.bytes += *written;
  return out;
}

void serve_pipe_client(PipeSession session) {
  const std::string label = peer_label(session.peer);
  uint64_t feed_position = 0;
  {
    auto guard = session.state->lock();
    if (!guard.poisoned()) feed_position = guard->tamper.tamper_feed_seq;
  }
  SessionClock clock(session.limits);
  // The bytes read and not yet taken as lines: `pending` from `taken` on. Lines are taken by
  // moving `taken`, and the rest moves to the front only before a read, so a read of many short
  // lines costs its length once, not once per line.
  std::string pending;
  size_t taken = 0;
  size_t searched = 0;  // bytes from `taken` already known to hold no line feed
  std::vector<uint8_t> chunk(kChunkBytes);
  bool input_ended = false;
  while (true) {
    const size_t nl = pending.find('\n', taken + searched);
    std::string_view line;
    if (nl != std::string::npos) {
      line = std::string_view(pending).substr(taken, nl + 1 - taken);
      taken = nl + 1;
      searched = 0;
      clock.line_taken();
    } else if (input_ended) {
      if (taken == pending.size()) break;
      line = std::string_view(pending).substr(taken);  // the last line, without its line feed
      taken = pending.size();
    } else {
      searched = pending.size() - taken;
      if (searched > vantle::kMaxLineBytes) {
        log_line(label + ": line too long");
        break;
      }
      pending.erase(0, taken);
      taken = 0;
      clock.gathering(!pending.empty());
      const std::chrono::milliseconds limit = clock.next_read();
      if (limit.count() <= 0) break;
      base::Result<size_t> n = session.stream->read(chunk, limit);
      if (!n.ok()) {
        if (!base::is_timed_out(n.error())) log_line(label + ": " + n.error().message());
        break;
      }
      if (*n == 0) {
        input_ended = true;
      } else {
        pending.append(reinterpret_cast<const char*>(chunk.data()), *n);
      }
      continue;
    }
    TurnOutput out = session_turn(*session.state, session.peer, line, session.now_ms, feed_position);
    if (out.state_unusable) break;
    if (out.greeted) {
      clock.greeted();
      if (session.roster) session.roster->greeted(session.place);
    }
    bool written = true;
    for (size_t at = 0; at < out.bytes.size() && written; at += kChunkBytes) {
      const size_t piece = std::min(kChunkBytes, out.bytes.size() - at);
      written = session.stream
                    ->write_all(base::as_bytes(std::string_view(out.bytes).substr(at, piece)),
                                session.limits.write_piece)
                    .ok();
    }
    if (!written) break;
  }
  if (session.roster) session.roster->leave(session.place);
  session.stream.reset();
}

}  // namespace selk::guardian
