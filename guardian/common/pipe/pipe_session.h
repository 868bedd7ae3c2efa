// A pipe session: one accepted client of the guardian's pipe, served on a thread of its own until
// it goes away. It reads request lines, answers "prepare_upgrade" and "gate_verify" itself, has
// every other request decoded and carried out by handle_request, and writes one reply per
// non-blank line, preceded by the tamper events recorded since its previous reply (each under id
// 0). The state lock is taken once per line, with one time for the whole turn, and released before
// anything is written: no session holds it while it waits on its client.
//
// Lines: up to 1,048,576 bytes with the line feed; a longer complete line is answered
// "bad_request" "not a message: message too large" under id 0; more than that gathered without a
// line feed ends the session with the log line "{peer}: line too long". A blank line gets no
// reply; CRLF reads like LF; a last line without a line feed is still carried out.
//
// Failure texts that quote a request are sent to the client only, never logged.
//
// Thread: serve_pipe_client runs on the session's own thread; session_turn is its pure core.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/crypto/bytes.h"
#include "base/result.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

// The client, as the server identified it.
struct PipePeer {
  uint32_t pid = 0;
  std::string path;    // its image's full path
  std::string sid;     // its token user (POSIX: "uid:{n}"); empty when unknown
  bool system = false;
  bool elevated = false;

  friend bool operator==(const PipePeer&, const PipePeer&) = default;
};

// "pid {pid} {path}" and " (SYSTEM)" or " (elevated)", control characters of the path escaped.
std::string peer_label(const PipePeer& peer);

// The session's connection: the real pipe, or an in-memory one in tests.
class SessionStream {
 public:
  virtual ~SessionStream() = default;
  // Up to buffer.size() bytes within `limit`; 0 at the end of input; a time-out has the code
  // "timed_out".
  [[nodiscard]] virtual base::Result<size_t> read(std::span<uint8_t> buffer, std::chrono::milliseconds limit) = 0;
  [[nodiscard]] virtual base::Status write_all(base::ByteView data, std::chrono::milliseconds limit) = 0;
};

struct SessionLimits {
  std::chrono::milliseconds read{60'000};        // one read; then the client went quiet
  std::chrono::milliseconds write_piece{10'000};  // one written piece of at most 65,536 bytes
};

struct PipeSession {
  PipePeer peer;
  std::shared_ptr<std::atomic<uint32_t>> live_sessions;  // lowered once when the session ends
  std::shared_ptr<GuardianCell> state;
  std::unique_ptr<SessionStream> stream;
  SessionLimits limits;
  std::function<int64_t()> now_ms;  // Unix epoch milliseconds (0 before 1970)
};

// The bytes to write for one line: the pushes since `feed_position` (which moves on), then the
// reply; empty for a blank line. `line` has its line feed or not. False in `ended` when the state
// lock was unusable (the session then ends without a reply).
struct TurnOutput {
  std::string bytes;
  bool state_unusable = false;
};
TurnOutput session_turn(GuardianCell& cell, const PipePeer& peer, std::string_view line, int64_t now_ms,
                        uint64_t& feed_position);

// The session's loop, until the client disconnects, goes quiet, or the link fails.
void serve_pipe_client(PipeSession session);

}  // namespace selk::guardian
