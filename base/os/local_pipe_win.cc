#include "base/os/local_pipe_win.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/local_pipe.h"
#include "base/os/pipe_server_facts.h"
#include "base/os/process_identity.h"
#include "base/os/wide_win.h"

namespace selk::base {
namespace {

using Clock = std::chrono::steady_clock;
constexpr LocalPipe::Native kNone = ~LocalPipe::Native{0};
// Read and write data and attributes, read extended attributes, read control, synchronize:
// exactly what the guardian's pipe grants to interactive users.
constexpr DWORD kClientAccess = 0x12018B;
constexpr DWORD kBufferBytes = 65536;

HANDLE handle_of(LocalPipe::Native n) { return reinterpret_cast<HANDLE>(n); }
LocalPipe::Native native_of(HANDLE h) { return reinterpret_cast<LocalPipe::Native>(h); }

Error fail(const char* op, DWORD code) {
  return Error(std::string(op) + ": " + os_error_text(static_cast<int>(code)));
}

DWORD ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left < 0) return 0;
  return left > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
}

bool is_end_of_stream(DWORD code) {
  return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_NO_DATA;
}

// How an overlapped operation ended: its byte count, or its error, or the limit passed (and the
// operation was cancelled).
struct Outcome {
  DWORD bytes = 0;
  DWORD error = 0;
  bool timed_out = false;
};

// Finishes an overlapped operation started on `pipe` with `ov`, waiting up to `limit`.
Outcome finish(HANDLE pipe, OVERLAPPED& ov, BOOL started, DWORD limit) {
  Outcome out;
  if (!started) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      out.error = code;
      return out;
    }
    if (WaitForSingleObject(ov.hEvent, limit) == WAIT_TIMEOUT) {
      CancelIoEx(pipe, &ov);
      // The cancelled operation may still have moved bytes; it ended either way.
      if (GetOverlappedResult(pipe, &ov, &out.bytes, TRUE) && out.bytes > 0) return out;
      out.bytes = 0;
      out.timed_out = true;
      return out;
    }
  }
  if (!GetOverlappedResult(pipe, &ov, &out.bytes, FALSE)) out.error = GetLastError();
  return out;
}

// A process opened once for queries; each failing step names its call in the error.
class Win32Process final : public InspectedProcess {
 public:
  explicit Win32Process(win::UniqueHandle process) : process_(std::move(process)) {}
  Result<std::string> image_path() override {
    std::vector<wchar_t> image(32768);
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process_.get(), 0, image.data(), &size)) {
      return fail("QueryFullProcessImageName", GetLastError());
    }
    return win::from_wide_lenient(std::wstring_view(image.data(), size));
  }
  Result<TokenIdentity> token_identity() override {
    win::UniqueHandle token;
    if (!OpenProcessToken(process_.get(), TOKEN_QUERY, token.out()))
      return fail("OpenProcessToken", GetLastError());
    TokenIdentity identity;
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    // Whole words, so the TOKEN_USER record inside is aligned.
    std::vector<uint64_t> buffer((std::max<DWORD>(needed, 64) + 7) / 8);
    if (GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * 8),
                            &needed)) {
      win::LocalPtr<wchar_t*> text;
      if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, text.out())) {
        identity.sid = win::from_wide_lenient(text.get());
      }
    }
    identity.is_system = identity.sid == "S-1-5-18";
    TOKEN_ELEVATION elevation{};
    DWORD size_out = 0;
    if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size_out)) {
      identity.elevated = elevation.TokenIsElevated != 0;
    }
    return identity;
  }

 private:
  win::UniqueHandle process_;
};

class Win32Inspector final : public ProcessInspector {
 public:
  Result<std::unique_ptr<InspectedProcess>> open(uint32_t pid) override {
    win::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return fail(("OpenProcess(" + std::to_string(pid) + ")").c_str(), GetLastError());
    return std::unique_ptr<InspectedProcess>(std::make_unique<Win32Process>(std::move(process)));
  }
};

// The facts of process `pid` in `session`; the failing step's text when it cannot be identified.
Result<PipePeerFacts> facts_of(DWORD pid, std::optional<uint32_t> session) {
  Win32Inspector inspector;
  SELK_ASSIGN_OR_RETURN(ProcessIdentity identity, identify_process(inspector, pid));
  PipePeerFacts facts;
  facts.pid = pid;
  facts.session = session;
  facts.endpoint_private = true;
  facts.program = std::move(identity.image_path);
  facts.user = std::move(identity.token.sid);
  facts.system = identity.token.is_system;
  facts.elevated = identity.token.elevated;
  return facts;
}

}  // namespace

TokenIdentity own_token_identity() {
  Win32Inspector inspector;
  Result<std::unique_ptr<InspectedProcess>> self = inspector.open(GetCurrentProcessId());
  if (!self.ok()) return TokenIdentity{};
  Result<TokenIdentity> token = (*self)->token_identity();
  return token.ok() ? *token : TokenIdentity{};
}

std::string current_pipe_user() {
  Result<PipePeerFacts> facts = facts_of(GetCurrentProcessId(), std::nullopt);
  return facts.ok() ? facts->user : std::string();
}

Result<LocalPipe> LocalPipe::connect(const std::string& endpoint, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  const auto wide = win::to_wide(endpoint);
  if (!wide) return Error("connect: the pipe name is not Unicode text");
  while (true) {
    HANDLE h = CreateFileW(wide->c_str(), kClientAccess,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (event == nullptr) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return fail("connect", code);
      }
      return LocalPipe(native_of(h), native_of(event), false, endpoint);
    }
    const DWORD code = GetLastError();
    if (code == ERROR_PIPE_BUSY && Clock::now() + std::chrono::milliseconds(50) < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    return fail("connect", code);
  }
}

Result<size_t> LocalPipe::read(std::span<uint8_t> buffer, std::chrono::milliseconds limit) {
  if (!is_open()) return Error("read: the pipe is closed");
  if (buffer.empty()) return size_t{0};
  const Clock::time_point deadline = Clock::now() + limit;
  OVERLAPPED ov{};
  ov.hEvent = handle_of(event_);
  ResetEvent(ov.hEvent);
  const DWORD want = buffer.size() > kBufferBytes ? kBufferBytes : static_cast<DWORD>(buffer.size());
  const BOOL started = ReadFile(handle_of(native_), buffer.data(), want, nullptr, &ov);
  const Outcome n = finish(handle_of(native_), ov, started, ms_left(deadline));
  if (n.timed_out) return timed_out_error("read");
  if (n.error != 0) {
    if (is_end_of_stream(n.error)) return size_t{0};
    return fail("read", n.error);
  }
  return static_cast<size_t>(n.bytes);
}

Status LocalPipe::write_all(std::span<const uint8_t> data, std::chrono::milliseconds limit) {
  if (!is_open()) return Error("write: the pipe is closed");
  const Clock::time_point deadline = Clock::now() + limit;
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED ov{};
    ov.hEvent = handle_of(event_);
    ResetEvent(ov.hEvent);
    const size_t left = data.size() - done;
    const DWORD piece = left > kBufferBytes ? kBufferBytes : static_cast<DWORD>(left);
    const BOOL started = WriteFile(handle_of(native_), data.data() + done, piece, nullptr, &ov);
    const Outcome n = finish(handle_of(native_), ov, started, ms_left(deadline));
    if (n.timed_out) return timed_out_error("write");
    if (n.error != 0) return fail("write", n.error);
    if (n.bytes == 0) return Error("write: no bytes were taken");
    done += n.bytes;
  }
  return ok_status();
}

Result<PipePeerFacts> LocalPipe::peer() const {
  if (!is_open()) return Error("peer: the pipe is closed");
  ULONG pid = 0;
  ULONG session = 0;
  if (server_) {
    if (!GetNamedPipeClientProcessId(handle_of(native_), &pid)) {
      return fail("GetNamedPipeClientProcessId", GetLastError());
    }
    if (!GetNamedPipeClientSessionId(handle_of(native_), &session)) {
      return fail("GetNamedPipeClientSessionId", GetLastError());
    }
  } else {
    if (!GetNamedPipeServerProcessId(handle_of(native_), &pid)) {
      return fail("GetNamedPipeServerProcessId", GetLastError());
    }
    if (!GetNamedPipeServerSessionId(handle_of(native_), &session)) {
      return fail("GetNamedPipeServerSessionId", GetLastError());
    }
    // A standard user may not open the guardian service's process: its id and session stand.
    Win32Inspector inspector;
    return pipe_server_facts(inspector, pid, session);
  }
  return facts_of(pid, session);
}

void LocalPipe::interrupt() const {
  if (native_ == kNone) return;
  // A disconnected instance fails every operation under way and later, so no cancel can be missed
  // by a read that had not started yet.
  if (server_) {
    DisconnectNamedPipe(handle_of(native_));
  } else {
    CancelIoEx(handle_of(native_), nullptr);
  }
}

void LocalPipe::close() {
  if (native_ != kNone) {
    // No FlushFileBuffers: it waits until the client has read everything, which a client that
    // never reads makes for ever.
    if (server_) DisconnectNamedPipe(handle_of(native_));
    CloseHandle(handle_of(native_));
  }
  if (event_ != kNone) CloseHandle(handle_of(event_));
  native_ = kNone;
  event_ = kNone;
}

namespace {

// `security`: the descriptor every instance gets, or null for the system's default. Failure:
// INVALID_HANDLE_VALUE, with the reason in GetLastError().
HANDLE create_instance(const std::wstring& name, bool first, LocalPipe::Native security) {
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  attributes.lpSecurityDescriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(security);
  HANDLE h = CreateNamedPipeW(
      name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, 0, security == kNone ? nullptr : &attributes);
  return h;
}

// An instance after the first, for the next client.
Result<HANDLE> new_instance(const std::wstring& name, LocalPipe::Native security) {
  HANDLE h = create_instance(name, false, security);
  if (h == INVALID_HANDLE_VALUE) return fail("listen", GetLastError());
  return h;
}

}  // namespace

Error win::first_instance_error(const std::string& endpoint, DWORD code) {
  if (code == ERROR_ACCESS_DENIED) return name_taken_error(endpoint);
  return fail("listen", code);
}

Result<LocalPipeServer> LocalPipeServer::listen(const std::string& endpoint, const PipeSecurity& security) {
  const auto wide = win::to_wide(endpoint);
  if (!wide) return Error("listen: the pipe name is not Unicode text");
  LocalPipeServer server;
  if (!security.windows_sddl.empty()) {
    const auto sddl = win::to_wide(security.windows_sddl);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!sddl || !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1,
                                                                       &descriptor, nullptr)) {
      const DWORD code = sddl ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
      return Error(std::string(kBadSecurityCode),
                   "security descriptor: " + os_error_text(static_cast<int>(code)));
    }
    server.security_ = reinterpret_cast<LocalPipe::Native>(descriptor);
  }
  HANDLE first = create_instance(*wide, true, server.security_);
  if (first == INVALID_HANDLE_VALUE) return win::first_instance_error(endpoint, GetLastError());
  server.native_ = native_of(first);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return fail("listen", GetLastError());
  server.event_ = native_of(event);
  server.endpoint_ = endpoint;
  return server;
}

Result<LocalPipe> LocalPipeServer::accept(std::chrono::milliseconds limit) {
  if (endpoint_.empty()) return Error("accept: the server is closed");
  const auto wide = win::to_wide(endpoint_);
  if (native_ == kNone) {
    // The instance of a failed accept is gone; its successor could not be made then.
    SELK_ASSIGN_OR_RETURN(HANDLE fresh, new_instance(*wide, security_));
    native_ = native_of(fresh);
  }
  HANDLE pipe = handle_of(native_);
  OVERLAPPED ov{};
  ov.hEvent = handle_of(event_);
  ResetEvent(ov.hEvent);
  BOOL started = ConnectNamedPipe(pipe, &ov);
  if (!started && GetLastError() == ERROR_PIPE_CONNECTED) {
    started = TRUE;
  } else {
    const DWORD limit_ms = limit.count() < 0 ? 0 : static_cast<DWORD>(limit.count());
    const Outcome done = finish(pipe, ov, started, limit_ms);
    if (done.timed_out) return timed_out_error("accept");
    if (done.error != 0) {
      // An instance whose connect failed (a client that opened it and left before the connect,
      // say) fails every later connect too: it is closed, and a new one waits in its place.
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      native_ = kNone;
      if (auto fresh = new_instance(*wide, security_); fresh.ok()) native_ = native_of(*fresh);
      return fail("accept", done.error);
    }
  }
  // The connected instance goes to the session; a fresh one waits for the next client.
  SELK_ASSIGN_OR_RETURN(HANDLE next, new_instance(*wide, security_));
  HANDLE session_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (session_event == nullptr) {
    const DWORD code = GetLastError();
    CloseHandle(next);
    return fail("accept", code);
  }
  native_ = native_of(next);
  return LocalPipe(native_of(pipe), native_of(session_event), true, endpoint_);
}

void LocalPipeServer::close() {
  if (native_ != kNone) CloseHandle(handle_of(native_));
  if (event_ != kNone) CloseHandle(handle_of(event_));
  if (security_ != kNone) LocalFree(reinterpret_cast<HLOCAL>(security_));
  native_ = kNone;
  event_ = kNone;
  security_ = kNone;
  endpoint_.clear();
}

}  // namespace selk::base
