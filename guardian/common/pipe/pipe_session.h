// A pipe session: one accepted client of the guardian's pipe, served on a thread of its own until
// it goes away. It reads request lines, answers "prepare_upgrade" and "gate_verify" itself, has
// every other request decoded and carried out by handle_request, and writes one reply per
// non-blank line, preceded by the tamper events recorded since its previous reply (each under id
// 0). A line is read and decoded before the state lock is taken; the lock is held once per line,
// around the request's handling (its one time read under it) and the collection of pushes, and
// released before anything is written: no session holds it while it waits on its client.
//
// Lines: up to 1,048,576 bytes with the line feed; a longer complete line is answered
// "bad_request" "not a message: message too large" under id 0; more than that gathered without a
// line feed ends the session with the log line "{peer}: line too long". A blank line gets no
// reply; CRLF reads like LF; a last line without a line feed is still carried out.
//
// Time bounds, so that slow or idle clients cannot hold places: one read waits at most
// `SessionLimits::read`; a line must arrive whole within `line` of its first byte; a session that
// has not said hello within `hello` of its start ends. Each of these ends the session without a
// reply or a log line.
//
// Failure texts that quote a request are sent to the client only, never logged.
//
// Thread: serve_pipe_client runs on the session's own thread; session_turn is its pure core.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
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
  std::string path;  // its image's full path
  std::string sid;   // its token user (POSIX: "uid:{n}"); empty when unknown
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
  [[nodiscard]] virtual base::Result<size_t> read(std::span<uint8_t> buffer,
                                                  std::chrono::milliseconds limit) = 0;
  [[nodiscard]] virtual base::Status write_all(base::ByteView data, std::chrono::milliseconds limit) = 0;
  // Called from another thread: the read or write under way, and every later one, ends at once
  // (a read as the end of input).
  virtual void interrupt() = 0;
};

struct SessionLimits {
  std::chrono::milliseconds read{60'000};         // one read; then the client went quiet
  std::chrono::milliseconds write_piece{10'000};  // one written piece of at most 65,536 bytes
  std::chrono::milliseconds line{10'000};         // a whole line, from its first byte
  std::chrono::milliseconds hello{5'000};         // the hello, from the session's start
};

// The live sessions of one server: at most `capacity` places. A session that has not said hello
// yet may lose its place to a newcomer, so that clients which never say hello cannot keep the app
// out.
//
// Thread: any thread.
class SessionRoster {
 public:
  explicit SessionRoster(uint32_t capacity) : capacity_(capacity) {}
  SessionRoster(const SessionRoster&) = delete;
  SessionRoster& operator=(const SessionRoster&) = delete;

  // A place for a new session reading from `stream` (which must outlive the place): a free one;
  // when all are taken, the place of the oldest session that has not said hello, whose stream is
  // interrupted; none when every live session has said hello.
  std::optional<uint64_t> admit(SessionStream& stream);
  // The session in `place` said hello: its place is its own until it leaves.
  void greeted(uint64_t place);
  // Gives the place back; nothing when it was already taken away. The stream may go after this.
  void leave(uint64_t place);
  // Interrupts the stream of every live session (the server is stopping); their places stay
  // until they leave.
  void interrupt_all();
  size_t live() const;

 private:
  struct Entry {
    uint64_t place;
    SessionStream* stream;
    bool greeted;
  };
  mutable std::mutex mu_;
  const uint32_t capacity_;
  uint64_t next_place_ = 1;   // guarded by mu_
  std::list<Entry> entries_;  // guarded by mu_; oldest first
};

struct PipeSession {
  PipePeer peer;
  std::shared_ptr<SessionRoster> roster;  // the session's place is given back once, when it ends
  uint64_t place = 0;
  std::shared_ptr<GuardianCell> state;
  std::unique_ptr<SessionStream> stream;
  SessionLimits limits;
  std::function<int64_t()> now_ms;  // Unix epoch milliseconds (0 before 1970)
};

// The bytes to write for one line: the pushes since `feed_position` (which moves on), then the
// reply; empty for a blank line. `line` has its line feed or not. The line is decoded before the
// state lock is taken, and `now_ms` is read once under it. `state_unusable` when the state lock
// was unusable (the session then ends without a reply); `greeted` when the line was a hello.
struct TurnOutput {
  std::string bytes;
  bool state_unusable = false;
  bool greeted = false;
};
TurnOutput session_turn(GuardianCell& cell, const PipePeer& peer, std::string_view line,
                        const std::function<int64_t()>& now_ms, uint64_t& feed_position);

// The session's loop, until the client disconnects, goes quiet, or the link fails.
void serve_pipe_client(PipeSession session);

}  // namespace selk::guardian
