// Round trips over the guardian's POSIX endpoint: a `status` request and a heartbeat (about 400
// bytes) answered by the real pipe server and sessions on a development state, with one client and
// with 16 at once, against a bare AF_UNIX echo of the same lines in the same run (the floor: one
// thread per client that writes back each line it reads). Items are round trips.
//
// BM_SessionBlankLines feeds one session a megabyte of blank lines, beside a plain search for its
// line feeds: taking lines must stay linear in the bytes.
//
// BM_IdleSessionMemory opens 16 sessions that send nothing and reports the resident memory they
// added (counter rss_added_kib), measured after the server logged all 16 connections.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/codec.h"
#include "base/os/file_ops.h"
#include "base/os/local_pipe.h"
#include "guardian/common/pipe/pipe_server.h"
#include "guardian/common/platform/dev_platform.h"
#include "guardian/common/state/state_store.h"
#include "vantle/records/app_to_guardian.h"
#include "vantle/records/pipe_envelope.h"

namespace {

namespace guardian = selk::guardian;
namespace vantle = selk::vantle;
using std::chrono::milliseconds;

constexpr milliseconds kLimit{5000};

std::string heartbeat_line() {
  vantle::AppStatus s;
  s.app_version = "0.1.0 (build 2026-12-26, channel stable, desktop shell webkit)";
  s.pid = 48213;
  s.watching = true;
  s.paused_until_ms = 1767000000000;
  s.sighted = true;
  s.judge_ready = true;
  s.showing = vantle::InterventionCover{
      "You asked Selk to keep you off shopping sites during work hours; this page is one."};
  s.last_judged_ms = 1766999999123;
  s.settings_hash = "9f2c5d1e0b7a4c3f8e6d5b4a392817160f0e0d0c0b0a09080706050403020100";
  return *vantle::write_envelope(
      17, selk::base::json::to_value(vantle::AppToGuardian(vantle::HeartbeatRequest{s})));
}

const std::string kStatusLine = "{\"id\":9,\"msg\":{\"kind\":\"status\"}}\n";
// The app's first line: a session that has said hello keeps its place.
const std::string kHelloLine =
    "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"bench\",\"pid\":1}}\n";

// A bare echo over AF_UNIX: one thread per connection, each line written back as it came.
class EchoServer {
 public:
  explicit EchoServer(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0) {
      std::perror("echo");
      std::abort();
    }
    thread_ = std::thread([this] {
      while (true) {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        std::thread([client] {
          std::vector<char> buffer(65536);
          std::string pending;
          while (true) {
            const ssize_t n = read(client, buffer.data(), buffer.size());
            if (n <= 0) break;
            pending.append(buffer.data(), static_cast<size_t>(n));
            const size_t end = pending.rfind('\n');
            if (end == std::string::npos) continue;
            if (write(client, pending.data(), end + 1) != static_cast<ssize_t>(end + 1)) break;
            pending.erase(0, end + 1);
          }
          close(client);
        }).detach();
      }
    });
  }
  ~EchoServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    std::filesystem::remove(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::thread thread_;
};

// The guardian's server on a development state in a private folder.
class GuardianServer {
 public:
  explicit GuardianServer(const std::string& root) : endpoint_(root + "/g.sock") {
    guardian::GuardianPaths paths = guardian::guardian_paths(root, true);
    std::filesystem::create_directories(paths.state_dir);
    auto now = [] {
      return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    cell_ = std::make_shared<guardian::GuardianCell>(guardian::load_guardian_state(
        paths, std::make_unique<guardian::DevPlatform>(root, "bench"), {}, now()));
    guardian::PipeServerOptions options;
    options.now_ms = now;
    thread_ = std::thread([this, options] {
      (void)guardian::run_pipe_server(
          endpoint_, cell_, stop_, stop_,
          guardian::dev_peer_policy(selk::base::os::program_path(), selk::base::current_pipe_user()),
          options);
    });
    // Ready once a client gets through.
    for (int i = 0; i < 200; ++i) {
      if (selk::base::LocalPipe::connect(endpoint_, milliseconds(50)).ok()) return;
      std::this_thread::sleep_for(milliseconds(10));
    }
    std::abort();
  }
  ~GuardianServer() {
    stop_.store(true);
    thread_.join();
  }
  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  std::shared_ptr<guardian::GuardianCell> cell_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Endpoints {
  std::string root;
  std::unique_ptr<EchoServer> echo;
  std::unique_ptr<GuardianServer> guardian;
  Endpoints() {
    root = (std::filesystem::temp_directory_path() / "selk-pipe-bench-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) std::abort();
    echo = std::make_unique<EchoServer>(root + "/echo.sock");
    guardian = std::make_unique<GuardianServer>(root);
  }
};

Endpoints& endpoints() {
  static Endpoints* e = new Endpoints();  // lives to the end of the process; sessions may outlive main
  return *e;
}

// Reads up to the end of a reply line.
void read_reply(selk::base::LocalPipe& pipe, std::vector<uint8_t>& buffer) {
  while (true) {
    auto n = pipe.read(buffer, kLimit);
    if (!n.ok() || *n == 0) std::abort();
    if (buffer[*n - 1] == '\n') return;
  }
}

void round_trip(selk::base::LocalPipe& pipe, const std::string& line, std::vector<uint8_t>& buffer) {
  if (!pipe.write_all(selk::base::as_bytes(line), kLimit).ok()) std::abort();
  read_reply(pipe, buffer);
}

// A connection whose hello has been answered. The sessions of an earlier benchmark's clients end a
// moment after those clients closed; until then the server may refuse a 16th, so refusals are
// retried.
selk::base::LocalPipe served(const std::string& endpoint) {
  std::vector<uint8_t> buffer(65536);
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto pipe = selk::base::LocalPipe::connect(endpoint, kLimit);
    if (pipe.ok() && pipe->write_all(selk::base::as_bytes(kHelloLine), kLimit).ok()) {
      auto n = pipe->read(buffer, kLimit);
      if (n.ok() && *n > 0) {
        if (buffer[*n - 1] != '\n') read_reply(*pipe, buffer);
        return std::move(*pipe);
      }
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::abort();
}

void run(benchmark::State& state, const std::string& endpoint, const std::string& line) {
  selk::base::LocalPipe pipe = served(endpoint);
  std::vector<uint8_t> buffer(65536);
  for (auto _ : state) round_trip(pipe, line, buffer);
  state.SetItemsProcessed(state.iterations());
}

void BM_EchoStatus(benchmark::State& s) { run(s, endpoints().echo->path(), kStatusLine); }
void BM_GuardianStatus(benchmark::State& s) { run(s, endpoints().guardian->endpoint(), kStatusLine); }
void BM_EchoHeartbeat(benchmark::State& s) { run(s, endpoints().echo->path(), heartbeat_line()); }
void BM_GuardianHeartbeat(benchmark::State& s) { run(s, endpoints().guardian->endpoint(), heartbeat_line()); }

size_t resident_kib() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

void BM_IdleSessionMemory(benchmark::State& state) {
  const std::string& endpoint = endpoints().guardian->endpoint();
  for (auto _ : state) {
    // Let sessions of earlier benchmarks end (their clients closed), then measure.
    std::this_thread::sleep_for(milliseconds(200));
    const size_t before = resident_kib();
    std::vector<selk::base::LocalPipe> idle;
    for (int i = 0; i < 16; ++i) idle.push_back(served(endpoint));
    state.counters["rss_added_kib"] = static_cast<double>(resident_kib() - before);
  }
}

// A client's 1 MiB of blank lines through a session (an in-memory connection, 64 KiB reads),
// against one pass over the same bytes that finds every line feed.
const std::string& blank_lines() {
  static const std::string* bytes = new std::string(1 << 20, '\n');
  return *bytes;
}

class BytesStream final : public guardian::SessionStream {
 public:
  explicit BytesStream(std::string_view bytes) : bytes_(bytes) {}
  selk::base::Result<size_t> read(std::span<uint8_t> buffer, milliseconds) override {
    const size_t n = std::min(buffer.size(), bytes_.size());
    std::copy_n(bytes_.begin(), n, buffer.begin());
    bytes_.remove_prefix(n);
    return n;
  }
  selk::base::Status write_all(selk::base::ByteView, milliseconds) override {
    return selk::base::ok_status();
  }
  void interrupt() override {}

 private:
  std::string_view bytes_;
};

void BM_SessionBlankLines(benchmark::State& state) {
  const std::string root = endpoints().root + "/blank";
  guardian::GuardianPaths paths = guardian::guardian_paths(root, true);
  std::filesystem::create_directories(paths.state_dir);
  auto cell = std::make_shared<guardian::GuardianCell>(
      guardian::load_guardian_state(paths, std::make_unique<guardian::DevPlatform>(root, "bench"), {}, 0));
  for (auto _ : state) {
    guardian::PipeSession session;
    session.state = cell;
    session.stream = std::make_unique<BytesStream>(blank_lines());
    session.now_ms = [] { return int64_t{0}; };
    guardian::serve_pipe_client(std::move(session));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blank_lines().size()));
}

void BM_FindLineFeeds(benchmark::State& state) {
  const std::string& bytes = blank_lines();
  for (auto _ : state) {
    size_t lines = 0;
    for (size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; ++at) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(BM_FindLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionBlankLines)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EchoStatus)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_GuardianStatus)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_EchoHeartbeat)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_GuardianHeartbeat)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_IdleSessionMemory)->Iterations(1);

}  // namespace
