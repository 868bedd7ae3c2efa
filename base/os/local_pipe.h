// A local stream between two processes of this machine: a named pipe on Windows, an AF_UNIX stream
// socket on POSIX, whose endpoint is the socket's path. The guardian serves one; the app and the
// guardian's own console commands connect to it.
//
// Every blocking call has a limit. A read or write that runs out of it fails with the code word
// "timed_out" ("{operation}: timed out"; test with base/timed_out.h's is_timed_out); nothing else of the
// connection is touched, but a write that ran out may have sent part of its bytes, so its caller closes the
// connection. A read returns 0 at the end of the stream (the other end closed). Other failures are
// the operation's name and the system's sentence, for example "connect: No such file or directory
// (os error 2)".
//
// `peer` reports what the system knows of the process at the other end (the server for a client
// end, the client for an accepted end), taken from the connection itself where the system allows
// (SO_PEERCRED; GetNamedPipeServerProcessId and GetNamedPipeClientProcessId), never from a process
// id that was handed over in a message. A Windows client end whose server's process this user may
// not open (a LocalSystem service, for a standard user) learns its process id and session alone
// (base/os/pipe_server_facts.h).
//
// Threads: one object may be used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/timed_out.h"

namespace selk::base {

// The process at the other end of a local pipe.
struct PipePeerFacts {
  uint32_t pid = 0;
  std::string user;                 // Windows: the token user's SID text; POSIX: "uid:{n}"
  bool system = false;              // LocalSystem (S-1-5-18), or uid 0
  bool elevated = false;            // Windows: an elevated token; never on POSIX
  std::string program;              // its image's full path; empty when the system does not say
  std::optional<uint32_t> session;  // Windows: the server's or client's session; none on POSIX
  // POSIX: the socket's folder can be written only by its owner, who is this user or root (so no
  // one else could have put the socket there); always true for a Windows pipe.
  bool endpoint_private = false;

  friend bool operator==(const PipePeerFacts&, const PipePeerFacts&) = default;
};

class LocalPipe {
 public:
  using Native = uintptr_t;

  LocalPipe() = default;
  LocalPipe(LocalPipe&& other) noexcept { swap(other); }
  LocalPipe& operator=(LocalPipe&& other) noexcept {
    if (this != &other) {
      close();
      swap(other);
    }
    return *this;
  }
  LocalPipe(const LocalPipe&) = delete;
  LocalPipe& operator=(const LocalPipe&) = delete;
  ~LocalPipe() { close(); }

  // Connects to the pipe or socket at `endpoint` within `limit`; a busy pipe (every instance taken)
  // is tried again every 50 ms until then. Windows: opened for reading and writing with
  // identification-only impersonation, so the server may learn who connects but never act as it.
  [[nodiscard]] static Result<LocalPipe> connect(const std::string& endpoint,
                                                 std::chrono::milliseconds limit);

  bool is_open() const { return native_ != kNone; }
  // Up to `buffer.size()` bytes, waiting at most `limit` for the first; 0 at the end of the stream.
  [[nodiscard]] Result<size_t> read(std::span<uint8_t> buffer, std::chrono::milliseconds limit);
  // All of `data`, within `limit` in all.
  [[nodiscard]] Status write_all(std::span<const uint8_t> data, std::chrono::milliseconds limit);
  [[nodiscard]] Result<PipePeerFacts> peer() const;
  // Ends an accepted connection from another thread while this one may be reading or writing:
  // the read or write under way, and every later one, ends at once (a read as the end of the
  // stream). The object stays open until close(). Callable only while no thread closes it.
  void interrupt() const;
  // Never waits on the peer (on Windows, bytes an accepted end wrote that its client has not read
  // yet are dropped).
  void close();

 private:
  friend class LocalPipeServer;
  static constexpr Native kNone = ~Native{0};
  LocalPipe(Native native, Native event, bool server, std::string endpoint)
      : native_(native), event_(event), server_(server), endpoint_(std::move(endpoint)) {}
  void swap(LocalPipe& other) noexcept {
    std::swap(native_, other.native_);
    std::swap(event_, other.event_);
    std::swap(server_, other.server_);
    std::swap(endpoint_, other.endpoint_);
  }

  Native native_ = kNone;  // the socket, or the pipe's HANDLE
  Native event_ = kNone;   // Windows: the event of this end's overlapped operations
  bool server_ = false;    // an accepted end
  std::string endpoint_;
};

// Who may open a served pipe, beyond what the endpoint's form already says.
struct PipeSecurity {
  // Windows: the security descriptor of every instance, as SDDL text (not inherited by children);
  // empty: the system's default. POSIX has no counterpart: the socket is its user's alone (0600).
  std::string windows_sddl;
};

// The code word of a security descriptor that cannot be built from its text.
inline constexpr std::string_view kBadSecurityCode = "bad_security";

// The code word of a listen on a name another live server holds, its test, and its error:
// "listen: {name} is already taken".
inline constexpr std::string_view kNameTakenCode = "name_taken";
inline bool is_name_taken(const Error& error) { return error.code() == kNameTakenCode; }
inline Error name_taken_error(const std::string& endpoint) {
  return Error(std::string(kNameTakenCode), "listen: " + endpoint + " is already taken");
}

// The serving end: accepts one client at a time.
class LocalPipeServer {
 public:
  LocalPipeServer() = default;
  LocalPipeServer(LocalPipeServer&& other) noexcept { swap(other); }
  LocalPipeServer& operator=(LocalPipeServer&& other) noexcept {
    if (this != &other) {
      close();
      swap(other);
    }
    return *this;
  }
  LocalPipeServer(const LocalPipeServer&) = delete;
  LocalPipeServer& operator=(const LocalPipeServer&) = delete;
  ~LocalPipeServer() { close(); }

  // Serves `endpoint`. POSIX: binds the socket path (a socket left by a dead server, one nobody
  // answers on, is removed first; one that answers is name_taken_error, "listen: {path} is already
  // taken"), mode 0600, and removes it again when closed; a path longer than a socket address holds
  // is refused. Windows: byte-mode named-pipe instances for local clients only, with 64 KiB buffers
  // and no limit on their number; the first is created as the name's first instance, so a name
  // another process holds is name_taken_error, "listen: {name} is already taken". An SDDL text
  // that does not convert fails before any instance exists, with the code kBadSecurityCode and
  // "security descriptor: {error}".
  [[nodiscard]] static Result<LocalPipeServer> listen(const std::string& endpoint,
                                                      const PipeSecurity& security = {});

  // The next client, waiting at most `limit`.
  [[nodiscard]] Result<LocalPipe> accept(std::chrono::milliseconds limit);
  const std::string& endpoint() const { return endpoint_; }
  void close();

 private:
  void swap(LocalPipeServer& other) noexcept {
    std::swap(native_, other.native_);
    std::swap(event_, other.event_);
    std::swap(security_, other.security_);
    std::swap(endpoint_, other.endpoint_);
  }
  LocalPipe::Native native_ =
      ~LocalPipe::Native{0};  // POSIX: the listening socket; Windows: the waiting instance
  LocalPipe::Native event_ = ~LocalPipe::Native{0};
  LocalPipe::Native security_ = ~LocalPipe::Native{0};  // Windows: the instances' descriptor (LocalAlloc'd)
  std::string endpoint_;
};

// This process's user in the form of PipePeerFacts::user ("" when the system does not say).
std::string current_pipe_user();

// The longest socket path a POSIX endpoint may have (the size of sun_path less its terminator).
inline constexpr size_t kMaxSocketPathBytes = 107;

}  // namespace selk::base
