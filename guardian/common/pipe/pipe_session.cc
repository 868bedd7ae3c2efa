#include "guardian/common/pipe/pipe_session.h"

#include <algorithm>
#include <vector>

#include "base/codec.h"
#include "base/path.h"
#include "base/saturating.h"
#include "base/os/local_pipe.h"
#include "guardian/common/gate/gate.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/common/state/boot_record.h"
#include "guardian/common/state/state_file.h"
#include "guardian/common/state/log.h"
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
GuardianToApp prepare_upgrade(GuardianState& state, const PipePeer& peer, const json::Value& msg, int64_t now_ms) {
  if (!peer.system && !peer.elevated) {
    record_tamper(state, tamper_event_str(vantle::TamperKind::kUninstallAttempt, now_ms,
                                          "an unprivileged process asked to unlock Selk for an upgrade; refused",
                                          false));
    return error_reply("forbidden", "only the installer (as an administrator) may prepare an upgrade");
  }
  if (!peer.system) {
    base::Status redeemed = redeem_ticket_saved(state, raw_ticket(msg), "stop_guardian", now_ms);
    if (!redeemed.ok()) {
      record_tamper(state, tamper_event(vantle::TamperKind::kUninstallAttempt, now_ms,
                                        "an administrator asked to unlock Selk for an upgrade without the access "
                                        "gate; refused: " + redeemed.error().message(),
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

// The reply to one non-blank line and the id it goes under.
std::pair<uint64_t, GuardianToApp> reply_to(GuardianState& state, const PipePeer& peer, std::string_view line,
                                            int64_t now_ms) {
  if (line.size() > vantle::kMaxLineBytes) {
    return {0, error_reply("bad_request", "not a message: message too large")};
  }
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  base::Result<vantle::EnvelopeLine> envelope = read_request_envelope(line);
  if (!envelope.ok()) return {0, error_reply("bad_request", "not a message: " + envelope.error().message())};
  const uint64_t id = envelope->id;
  base::Result<json::Value> msg = parse_message(envelope->msg);
  if (!msg.ok()) return {id, error_reply("unknown", "unknown or malformed message: " + msg.error().message())};
  if (msg->is_object()) {
    const std::string_view kind = raw_kind(*msg);
    if (kind == "prepare_upgrade") return {id, prepare_upgrade(state, peer, *msg, now_ms)};
    if (kind == "gate_verify") return {id, gate_verify(state, *msg, now_ms)};
  }
  base::Result<AppToGuardian> request = deserialize_app_to_guardian(std::move(*msg));
  if (!request.ok()) {
    return {id, error_reply("unknown", "unknown or malformed message: " + request.error().message())};
  }
  return {id, handle_request(state, std::move(*request), now_ms)};
}


}  // namespace

std::string peer_label(const PipePeer& peer) {
  std::string label = "pid " + std::to_string(peer.pid) + " " + log_safe(peer.path);
  if (peer.system) {
    label += " (SYSTEM)";
  } else if (peer.elevated) {
    label += " (elevated)";
  }
  return label;
}

TurnOutput session_turn(GuardianCell& cell, const PipePeer& peer, std::string_view line, int64_t now_ms,
                        uint64_t& feed_position) {
  TurnOutput out;
  if (is_blank(line)) return out;
  std::vector<TamperEvent> pushes;
  std::pair<uint64_t, GuardianToApp> reply;
  {
    auto guard = cell.lock();
    if (guard.poisoned()) {
      out.state_unusable = true;
      return out;
    }
    GuardianState& state = *guard;
    reply = reply_to(state, peer, line, now_ms);
    for (const auto& [seq, event] : state.tamper.tamper_feed) {
      if (seq > feed_position) pushes.push_back(event);
    }
    feed_position = state.tamper.tamper_feed_seq;
  }
  for (const TamperEvent& event : pushes) {
    base::Result<std::string> pushed = serialize_guardian_to_app(0, vantle::TamperAnswer{event});
    if (pushed.ok()) out.bytes += *pushed;
  }
  base::Result<std::string> written = serialize_guardian_to_app(reply.first, reply.second);
  if (!written.ok()) written = serialize_guardian_to_app(reply.first, error_reply("internal", written.error().message()));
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
  std::string pending;
  std::vector<uint8_t> chunk(kChunkBytes);
  bool input_ended = false;
  while (true) {
    size_t nl = pending.find('\n');
    std::string line;
    if (nl != std::string::npos) {
      line = pending.substr(0, nl + 1);
      pending.erase(0, nl + 1);
    } else if (input_ended) {
      if (pending.empty()) break;
      line = std::move(pending);  // the last line, without its line feed
      pending.clear();
    } else {
      if (pending.size() > vantle::kMaxLineBytes) {
        log_line(label + ": line too long");
        break;
      }
      base::Result<size_t> n = session.stream->read(chunk, session.limits.read);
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
    TurnOutput out = session_turn(*session.state, session.peer, line, session.now_ms(), feed_position);
    if (out.state_unusable) break;
    bool written = true;
    for (size_t at = 0; at < out.bytes.size() && written; at += kChunkBytes) {
      const size_t piece = std::min(kChunkBytes, out.bytes.size() - at);
      written = session.stream->write_all(base::as_bytes(std::string_view(out.bytes).substr(at, piece)),
                                          session.limits.write_piece)
                    .ok();
    }
    if (!written) break;
  }
  session.stream.reset();
  if (session.live_sessions) session.live_sessions->fetch_sub(1);
}

}  // namespace selk::guardian
