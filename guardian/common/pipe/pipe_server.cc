#include "guardian/common/pipe/pipe_server.h"

#include <cstdio>
#include <thread>

#include "base/os/thread.h"
#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/common/state/log.h"
#include "vantle/guardian_client/server_check.h"

namespace selk::guardian {
namespace {

// The accepted pipe as the session's stream.
class LocalPipeStream final : public SessionStream {
 public:
  explicit LocalPipeStream(base::LocalPipe pipe) : pipe_(std::move(pipe)) {}
  base::Result<size_t> read(std::span<uint8_t> buffer, std::chrono::milliseconds limit) override {
    return pipe_.read(buffer, limit);
  }
  base::Status write_all(base::ByteView data, std::chrono::milliseconds limit) override {
    return pipe_.write_all(data, limit);
  }
  void interrupt() override { pipe_.interrupt(); }

 private:
  base::LocalPipe pipe_;
};

bool stopping(const std::atomic<bool>& a, const std::atomic<bool>& b) { return a.load() || b.load(); }

// Sleeps `total` in short steps, false as soon as a stop flag is set.
bool pause(std::chrono::milliseconds total, const std::atomic<bool>& a, const std::atomic<bool>& b) {
  const auto end = std::chrono::steady_clock::now() + total;
  while (std::chrono::steady_clock::now() < end) {
    if (stopping(a, b)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !stopping(a, b);
}

}  // namespace

std::string pipe_security_sddl(bool dev_run) {
  std::string sddl = "D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;0x0012018b;;;BA)(A;;0x0012018b;;;IU)";
  if (dev_run) sddl += "(A;;GA;;;OW)";
  return sddl;
}

PeerPolicy dev_peer_policy(const std::string& own_program, const std::string& own_user) {
  PeerPolicy policy;
  if (!own_program.empty()) policy.installed_paths.push_back(own_program);
  if (!own_user.empty()) policy.dev_user_sid = own_user;
  return policy;
}

PeerPolicy service_peer_policy(const GuardianPaths& paths, const std::string& own_program,
                               base::CodeSigning& signing) {
  PeerPolicy policy;
  policy.installed_paths = {paths.app_exe, paths.guardian_exe};
  policy.own_signer = signing.signer_thumbprint(own_program);
  return policy;
}

base::Result<std::string> accept_peer(const PeerPolicy& policy, const PipePeer& peer,
                                      base::CodeSigning& signing) {
  // The label already says SYSTEM; the acceptance says why that is enough.
  if (peer.system) return std::string("the system account is trusted");
  if (policy.dev_user_sid && !peer.sid.empty() && *policy.dev_user_sid == peer.sid) {
    return std::string("dev run: same user");
  }
  const std::string path = log_safe(peer.path);
  for (const std::string& installed : policy.installed_paths) {
    if (peer.path.empty() || !vantle::same_program_path(peer.path, installed)) continue;
    if (!policy.own_signer) return std::string("installed path");
    SELK_TRY(base::check_signed_by(signing, peer.path, *policy.own_signer, path));
    return std::string("installed path, signed by Selk");
  }
  return base::Error(path + " is not Selk Vantle");
}

PipePeer pipe_peer(const base::PipePeerFacts& facts) {
  return PipePeer{facts.pid, facts.program, facts.user, facts.system, facts.elevated};
}

base::Status run_pipe_server(const std::string& endpoint, std::shared_ptr<GuardianCell> cell,
                             const std::atomic<bool>& stop, const std::atomic<bool>& stop_requested,
                             PeerPolicy policy, PipeServerOptions options) {
  if (endpoint.find("\\\\.\\pipe\\") != 0 && endpoint.size() > base::kMaxSocketPathBytes) {
    return base::Error("pipe: the socket path " + endpoint + " is " + std::to_string(endpoint.size()) +
                       " bytes long, more than " + std::to_string(base::kMaxSocketPathBytes) +
                       "; choose a shorter --root");
  }
  auto roster = std::make_shared<SessionRoster>(options.max_sessions);
  base::CodeSigning& signing = options.signing != nullptr ? *options.signing : base::system_code_signing();
  bool warned = false;
  std::optional<base::LocalPipeServer> server;
  const base::PipeSecurity security{pipe_security_sddl(options.dev_run)};
  while (!server) {
    if (stopping(stop, stop_requested)) return base::ok_status();
    base::Result<base::LocalPipeServer> listening = base::LocalPipeServer::listen(endpoint, security);
    if (listening.ok()) {
      server = std::move(*listening);
      break;
    }
    if (listening.error().code() == base::kBadSecurityCode) return listening.error();
    if (base::is_name_taken(listening.error())) {
      if (!warned) {
        warned = true;
        log_line(endpoint + " is already taken by another process; retrying");
        auto guard = cell->lock();
        if (!guard.poisoned()) {
          record_tamper(*guard, tamper_event_str(vantle::TamperKind::kOther, options.now_ms(),
                                                 "another program took the guardian's pipe name", false));
        }
      }
    } else {
      log_line("pipe: " + listening.error().message());
    }
    if (!pause(options.retry, stop, stop_requested)) return base::ok_status();
  }
  log_line("listening on " + endpoint);
  base::JoinedThreads sessions;
  while (!stopping(stop, stop_requested)) {
    base::Result<base::LocalPipe> accepted = server->accept(options.stop_poll);
    if (!accepted.ok()) {
      if (!base::is_timed_out(accepted.error())) {
        log_line("accept: " + accepted.error().message());
        if (!pause(std::chrono::milliseconds(50), stop, stop_requested)) break;
      }
      continue;
    }
    base::Result<base::PipePeerFacts> facts = accepted->peer();
    if (!facts.ok()) {
      log_line("peer unknown, refused: " + facts.error().message());
      continue;
    }
    const PipePeer peer = pipe_peer(*facts);
    base::Result<std::string> decision = accept_peer(policy, peer, signing);
    if (!decision.ok()) {
      log_line("refused: " + decision.error().message());
      continue;
    }
    const std::string label = peer_label(peer);
    log_line("connection from " + label + " (" + *decision + ")");
    auto stream = std::make_unique<LocalPipeStream>(std::move(*accepted));
    const std::optional<uint64_t> place = roster->admit(*stream);
    if (!place) {
      log_line("too many connections; refused " + label);
      continue;
    }
    PipeSession session{peer, roster, *place, cell, std::move(stream), options.limits, options.now_ms};
    base::Status started = sessions.start(
        "selk-pipe", [session = std::move(session)]() mutable { serve_pipe_client(std::move(session)); });
    if (!started.ok()) {
      roster->leave(*place);  // its stream went with the unrun body
      log_line("pipe: " + started.error().message());
    }
  }
  // A session waits on its client for up to a minute: its pipe is interrupted so that it ends now.
  roster->interrupt_all();
  sessions.join_all();
  return base::ok_status();
}

}  // namespace selk::guardian
