// The guardian's pipe server: it serves the pipe (a named pipe on Windows, a Unix socket in a
// development run on POSIX), identifies every client from the connection itself, decides whether
// it may talk to the guardian, and hands each accepted client to a session thread of its own.
//
// Acceptance, in this order: the system account ("SYSTEM"); a development run's own user ("dev
// run: same user"); an installed program by path, compared as Windows compares paths ("installed
// path" while the guardian is unsigned; when it is signed, only with a valid signature by the
// guardian's own signer, "installed path, signed by Selk"); else "{path} is not Selk Vantle".
// Refusals of an installed path: "{path} is not validly signed (0x{code:08x})", "{path} has no
// signer", "{path} is signed by {thumbprint}, not Selk". Being elevated alone admits no one. At
// most 16 sessions live at once; when all places are taken, a newcomer takes the place of the
// oldest session that has not said hello, and is refused only when every session has.
//
// Log lines: "listening on {name}", "{name} is already taken by another process; retrying" (once
// a run, with one `other` tamper event), "pipe: {error}", "accept: {error}", "peer unknown,
// refused: {error}", "refused: {text}", "connection from {peer} ({text})", "too many connections;
// refused {peer}"; peer paths with their control characters escaped.
//
// Thread: run_pipe_server runs on the guardian's own thread and returns when a stop flag is set
// (noticed within 500 ms), once it has interrupted the pipes of the sessions still running and
// waited for their threads (a session ends within the request it is carrying out).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/os/code_signing.h"
#include "base/os/local_pipe.h"
#include "base/result.h"
#include "guardian/common/pipe/pipe_session.h"
#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

struct PeerPolicy {
  std::vector<std::string> installed_paths;        // programs accepted by their image path
  std::optional<std::vector<uint8_t>> own_signer;  // thumbprint of the guardian's own signer; none: unsigned
  std::optional<std::string> dev_user_sid;         // a development run's user

  friend bool operator==(const PeerPolicy&, const PeerPolicy&) = default;
};

// The development run's policy: its own program, and its own user.
PeerPolicy dev_peer_policy(const std::string& own_program, const std::string& own_user);

// The service's policy: the installed app, then the installed guardian, and the signer of the
// running guardian's own file `own_program` (none when that file is unsigned, so that peers are
// then judged by path alone).
PeerPolicy service_peer_policy(const GuardianPaths& paths, const std::string& own_program,
                               base::CodeSigning& signing);

// The acceptance text, or the refusal text as the error. `signing` is asked only for a peer at an
// installed path while the policy names a signer, and for a thumbprint only after its trust check
// passed.
[[nodiscard]] base::Result<std::string> accept_peer(const PeerPolicy& policy, const PipePeer& peer,
                                                    base::CodeSigning& signing);

// The client's facts as a PipePeer.
PipePeer pipe_peer(const base::PipePeerFacts& facts);

// The pipe's security descriptor on Windows: network logons denied everything; SYSTEM granted
// everything; administrators and interactive users granted reading and writing (data, attributes,
// read control, synchronize) but not the right to create instances of the name; in a development
// run its owner granted everything as well.
std::string pipe_security_sddl(bool dev_run);

struct PipeServerOptions {
  bool dev_run = false;  // the pipe's owner may do everything with it
  SessionLimits limits;
  std::function<int64_t()> now_ms;
  uint32_t max_sessions = 16;
  std::chrono::milliseconds stop_poll{500};
  std::chrono::milliseconds retry{1000};
  base::CodeSigning* signing = nullptr;  // none: the system's
};

// Serves `endpoint` until `stop` or `stop_requested` is set. Fails at once, before serving, only
// when the endpoint can never be served: a POSIX socket path longer than 107 bytes, "pipe: the
// socket path {path} is {n} bytes long, more than 107; choose a shorter --root"; a security
// descriptor the system cannot build, "security descriptor: {error}".
[[nodiscard]] base::Status run_pipe_server(const std::string& endpoint, std::shared_ptr<GuardianCell> cell,
                                           const std::atomic<bool>& stop,
                                           const std::atomic<bool>& stop_requested, PeerPolicy policy,
                                           PipeServerOptions options);

}  // namespace selk::guardian
