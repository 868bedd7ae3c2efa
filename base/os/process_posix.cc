#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/os/error.h"
#include "base/os/process.h"

extern char** environ;

namespace selk::base {
namespace {

// A file descriptor closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 255;
}

// Spawn attributes and file actions, destroyed when dropped.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// A write to a pipe whose reader has gone fails with EPIPE instead of raising SIGPIPE, which would
// end the whole process: the signal is blocked on this thread for the call, and one it raised is
// taken before the mask is put back.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const ssize_t put = ::write(fd, data, size);
  const int saved = errno;
  if (put < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return put;
}

}  // namespace

Result<ProcessOutcome> run_process(const ProcessSpec& spec) {
  const std::string& program = spec.program;
  auto failed = [&](int code) { return Error(program + ": " + os_error_text(code)); };

  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  if (spec.stdin_text) {
    if (!make_pipe(in_read, in_write)) return failed(errno);
  } else {
    in_read = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (in_read.get() < 0) return failed(errno);
  }
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) return failed(errno);

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  // A group of its own, so that the time limit reaches everything the program started.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (spawned != 0) return failed(spawned);
  in_read.reset();
  out_write.reset();
  err_write.reset();

  ProcessOutcome outcome;
  const std::string& input = spec.stdin_text ? *spec.stdin_text : std::string();
  size_t written = 0;
  if (in_write.get() >= 0) {
    ::fcntl(in_write.get(), F_SETFL, O_NONBLOCK);
    if (input.empty()) in_write.reset();
  }
  const int64_t deadline = now_ms() + std::max<int64_t>(spec.time_limit_ms, 0);
  bool timed_out = false;
  char buffer[16384];
  while (out_read.get() >= 0 || err_read.get() >= 0 || in_write.get() >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_at = -1, err_at = -1, in_at = -1;
    if (out_read.get() >= 0) {
      out_at = n;
      fds[n++] = {out_read.get(), POLLIN, 0};
    }
    if (err_read.get() >= 0) {
      err_at = n;
      fds[n++] = {err_read.get(), POLLIN, 0};
    }
    if (in_write.get() >= 0) {
      in_at = n;
      fds[n++] = {in_write.get(), POLLOUT, 0};
    }
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    const int ready =
        ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<int64_t>(left, 1'000'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      timed_out = true;  // cannot wait any more: stop it like an overrun
      break;
    }
    auto drain = [&](int at, Fd& fd, std::string& into) {
      if (at < 0 || fds[at].revents == 0) return;
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
      }
    };
    drain(out_at, out_read, outcome.out);
    drain(err_at, err_read, outcome.err);
    if (in_at >= 0 && fds[in_at].revents != 0) {
      const ssize_t put =
          write_without_sigpipe(in_write.get(), input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // A child that stops reading (or ends) gets no more; its output still counts.
      if (put < 0 && errno != EINTR && errno != EAGAIN) in_write.reset();
      if (written == input.size()) in_write.reset();
    }
  }
  if (timed_out) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return process_timed_out(program, spec.time_limit_ms);
  }
  // Both pipes are at their end; the program may still be finishing.
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return failed(errno);
    if (now_ms() >= deadline) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return process_timed_out(program, spec.time_limit_ms);
    }
    ::usleep(2'000);
  }
  outcome.exit_code = exit_code_of(status);
  return outcome;
}

}  // namespace selk::base
