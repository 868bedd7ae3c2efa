#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/os/error.h"
#include "base/os/local_pipe.h"
#include "base/os/process_identity.h"

namespace selk::base {
namespace {

using Clock = std::chrono::steady_clock;

int fd_of(LocalPipe::Native n) { return static_cast<int>(n); }

Error fail(const char* op, int code) { return Error(std::string(op) + ": " + os_error_text(code)); }

int64_t ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : left;
}

// Waits until the socket is ready for `events` or the deadline passes (false).
Result<bool> wait_ready(int fd, short events, Clock::time_point deadline, const char* op) {
  while (true) {
    pollfd p{fd, events, 0};
    const int64_t left = ms_left(deadline);
    const int r = ::poll(&p, 1, static_cast<int>(left > 2'000'000'000 ? 2'000'000'000 : left));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return fail(op, errno);
  }
}

Result<sockaddr_un> socket_address(const std::string& path, const char* op) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.empty() || path.size() > kMaxSocketPathBytes || path.find('\0') != std::string::npos) {
    return Error(std::string(op) + ": the socket path " + path + " is " + std::to_string(path.size()) +
                 " bytes long, more than " + std::to_string(kMaxSocketPathBytes));
  }
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

Result<int> new_socket(const char* op) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(op, errno);
  return fd;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string current_pipe_user() { return "uid:" + std::to_string(::getuid()); }

TokenIdentity own_token_identity() { return TokenIdentity{current_pipe_user(), false, ::geteuid() == 0}; }

Result<LocalPipe> LocalPipe::connect(const std::string& endpoint, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  SELK_ASSIGN_OR_RETURN(sockaddr_un address, socket_address(endpoint, "connect"));
  while (true) {
    SELK_ASSIGN_OR_RETURN(int fd, new_socket("connect"));
    LocalPipe pipe(static_cast<Native>(fd), kNone, false, endpoint);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return pipe;
    const int code = errno;
    // A full backlog is the socket's "busy": try again shortly, within the limit.
    if (code == EAGAIN && Clock::now() + std::chrono::milliseconds(50) < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (code == EINPROGRESS) {
      SELK_ASSIGN_OR_RETURN(bool ready, wait_ready(fd, POLLOUT, deadline, "connect"));
      if (!ready) return timed_out_error("connect");
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) return pipe;
      return fail("connect", err);
    }
    if (code == EAGAIN) return timed_out_error("connect");
    return fail("connect", code);
  }
}

Result<size_t> LocalPipe::read(std::span<uint8_t> buffer, std::chrono::milliseconds limit) {
  if (!is_open()) return Error("read: the pipe is closed");
  if (buffer.empty()) return size_t{0};
  const Clock::time_point deadline = Clock::now() + limit;
  while (true) {
    const ssize_t n = ::recv(fd_of(native_), buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return size_t{0};
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail("read", errno);
    SELK_ASSIGN_OR_RETURN(bool ready, wait_ready(fd_of(native_), POLLIN, deadline, "read"));
    if (!ready) return timed_out_error("read");
  }
}

Status LocalPipe::write_all(std::span<const uint8_t> data, std::chrono::milliseconds limit) {
  if (!is_open()) return Error("write: the pipe is closed");
  const Clock::time_point deadline = Clock::now() + limit;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd_of(native_), data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail("write", errno);
    SELK_ASSIGN_OR_RETURN(bool ready, wait_ready(fd_of(native_), POLLOUT, deadline, "write"));
    if (!ready) return timed_out_error("write");
  }
  return ok_status();
}

Result<PipePeerFacts> LocalPipe::peer() const {
  if (!is_open()) return Error("peer: the pipe is closed");
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd_of(native_), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return fail("peer", errno);
  PipePeerFacts facts;
  facts.pid = static_cast<uint32_t>(cred.pid);
  facts.user = "uid:" + std::to_string(cred.uid);
  facts.system = cred.uid == 0;
  char image[4096];
  const std::string exe = "/proc/" + std::to_string(cred.pid) + "/exe";
  const ssize_t n = ::readlink(exe.c_str(), image, sizeof image - 1);
  if (n > 0) facts.program.assign(image, static_cast<size_t>(n));
  // Who could have put the socket there: the folder's owner, and anyone who may write to it.
  struct stat folder {};
  if (::stat(folder_of(endpoint_).c_str(), &folder) == 0) {
    const bool owner_ok = folder.st_uid == cred.uid || folder.st_uid == 0;
    facts.endpoint_private = owner_ok && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  }
  return facts;
}

void LocalPipe::interrupt() const {
  // Wakes a poll under way on another thread, unlike a close, and leaves the descriptor to its owner.
  if (native_ != kNone) ::shutdown(fd_of(native_), SHUT_RDWR);
}

void LocalPipe::close() {
  if (native_ != kNone) ::close(fd_of(native_));
  native_ = kNone;
}

Result<LocalPipeServer> LocalPipeServer::listen(const std::string& endpoint, const PipeSecurity&) {
  SELK_ASSIGN_OR_RETURN(sockaddr_un address, socket_address(endpoint, "listen"));
  // A socket file that nobody answers on is left over from a server that died: remove it. One
  // that answers belongs to a live server.
  struct stat existing {};
  if (::lstat(endpoint.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return Error("listen: " + endpoint + " exists and is not a socket");
    auto probe = LocalPipe::connect(endpoint, std::chrono::milliseconds(200));
    if (probe.ok()) return name_taken_error(endpoint);
    ::unlink(endpoint.c_str());
  }
  SELK_ASSIGN_OR_RETURN(int fd, new_socket("listen"));
  LocalPipeServer server;
  server.native_ = static_cast<LocalPipe::Native>(fd);
  // The socket is made with no access for others; it is chmod-ed again to be sure.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0) return fail("listen", bind_errno);
  server.endpoint_ = endpoint;
  if (::chmod(endpoint.c_str(), 0600) != 0) return fail("listen", errno);
  if (::listen(fd, 16) != 0) return fail("listen", errno);
  return server;
}

Result<LocalPipe> LocalPipeServer::accept(std::chrono::milliseconds limit) {
  if (native_ == ~LocalPipe::Native{0}) return Error("accept: the server is closed");
  const Clock::time_point deadline = Clock::now() + limit;
  while (true) {
    const int fd = ::accept4(static_cast<int>(native_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) return LocalPipe(static_cast<LocalPipe::Native>(fd), LocalPipe::kNone, true, endpoint_);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail("accept", errno);
    SELK_ASSIGN_OR_RETURN(bool ready, wait_ready(static_cast<int>(native_), POLLIN, deadline, "accept"));
    if (!ready) return timed_out_error("accept");
  }
}

void LocalPipeServer::close() {
  if (native_ != ~LocalPipe::Native{0}) {
    ::close(static_cast<int>(native_));
    if (!endpoint_.empty()) ::unlink(endpoint_.c_str());
  }
  native_ = ~LocalPipe::Native{0};
  endpoint_.clear();
}

}  // namespace selk::base
