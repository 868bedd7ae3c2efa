#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/crypto/bytes.h"
#include "base/os/local_pipe.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/pipe/pipe_server.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int64_t kNow = 1'700'000'000'000;
const std::string kHello =
    "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"0.1\",\"pid\":1}}\n";

// A server of this process's user on a socket in a private folder, run on a thread of its own.
struct Served {
  base::testing::TempDir dir;
  std::string endpoint;
  std::shared_ptr<GuardianCell> cell;
  std::atomic<bool> stop{false};
  std::atomic<bool> stop_requested{false};
  std::thread thread;
  base::Status result = base::ok_status();

  // Serves its own socket unless `at` names another.
  explicit Served(PipeServerOptions options = {}, std::string at = "") {
    ::chmod(dir.path().c_str(), 0700);
    endpoint = at.empty() ? dir.path() + "/g.sock" : at;
    cell = std::make_shared<GuardianCell>(load_guardian_state(
        guardian_paths(dir.path() + "/root", true), std::make_unique<testing::FakePlatform>(), {}, kNow));
    start(endpoint, std::move(options));
  }
  void start(const std::string& at, PipeServerOptions options) {
    options.now_ms = [] { return kNow; };
    thread = std::thread([this, at, options] {
      result = run_pipe_server(at, cell, stop, stop_requested, dev_peer_policy("", base::current_pipe_user()),
                               options);
    });
  }
  ~Served() {
    stop.store(true);
    if (thread.joinable()) thread.join();
  }
};

// A client whose hello has been answered (so its session runs and keeps its place), or an empty
// pipe when it got no answer.
base::LocalPipe answered_client(const std::string& endpoint, milliseconds limit = milliseconds(2000)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    auto pipe = base::LocalPipe::connect(endpoint, milliseconds(200));
    if (pipe.ok() && pipe->write_all(base::as_bytes(kHello), milliseconds(1000)).ok()) {
      uint8_t buffer[4096];
      auto n = pipe->read(buffer, milliseconds(1000));
      if (n.ok() && *n > 0) return std::move(*pipe);
      return {};
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return {};
}

TEST(PipeServerPosix, SixteenSessionsAtOnceAndTheNextWhenOneEnds) {
  Served served;
  std::vector<base::LocalPipe> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(answered_client(served.endpoint));
    ASSERT_TRUE(clients.back().is_open()) << "client " << i;
  }
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(answered_client(served.endpoint).is_open());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("too many connections; refused pid "), std::string::npos) << log;
  clients.front().close();
  // The ended session lowers the count a moment later.
  base::LocalPipe next;
  for (int attempt = 0; attempt < 50 && !next.is_open(); ++attempt) {
    std::this_thread::sleep_for(milliseconds(20));
    next = answered_client(served.endpoint, milliseconds(200));
  }
  EXPECT_TRUE(next.is_open());
}

// Sixteen clients that were answered once and now dribble a line a byte at a time, never saying
// hello: the app that comes next is still greeted at once.
TEST(PipeServerPosix, ClientsThatNeverSayHelloDoNotKeepTheAppOut) {
  Served served;
  ASSERT_TRUE(answered_client(served.endpoint).is_open());  // up, and its session gone again
  const std::string status = "{\"id\":1,\"msg\":{\"kind\":\"gate_status\"}}\n";
  std::vector<base::LocalPipe> tricklers;
  for (int i = 0; i < 16; ++i) {
    auto pipe = base::LocalPipe::connect(served.endpoint, milliseconds(2000));
    ASSERT_TRUE(pipe.ok()) << pipe.error().message();
    ASSERT_TRUE(pipe->write_all(base::as_bytes(status), milliseconds(1000)).ok());
    uint8_t buffer[4096];
    auto n = pipe->read(buffer, milliseconds(2000));
    ASSERT_TRUE(n.ok() && *n > 0) << "client " << i;
    tricklers.push_back(std::move(*pipe));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (base::LocalPipe& p : tricklers)
        (void)p.write_all(base::as_bytes(std::string_view("x")), milliseconds(50));
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  const auto start = Clock::now();
  auto app = base::LocalPipe::connect(served.endpoint, milliseconds(2000));
  ASSERT_TRUE(app.ok()) << app.error().message();
  ASSERT_TRUE(app->write_all(base::as_bytes(kHello), milliseconds(1000)).ok());
  std::string reply;
  uint8_t buffer[4096];
  while (reply.find('\n') == std::string::npos && Clock::now() - start < milliseconds(2000)) {
    auto n = app->read(buffer, milliseconds(2000));
    if (!n.ok() || *n == 0) break;
    reply.append(reinterpret_cast<char*>(buffer), *n);
  }
  const auto took = Clock::now() - start;
  done = true;
  trickle.join();
  EXPECT_EQ(reply.rfind("{\"id\":1,\"msg\":{\"kind\":\"welcome\"", 0), 0u) << reply;
  EXPECT_LT(took, milliseconds(2000));
}

TEST(PipeServerPosix, ATakenNameIsLoggedAndRecordedOnceThenServedWhenFree) {
  Served first;
  ASSERT_TRUE(answered_client(first.endpoint).is_open());
  PipeServerOptions options;
  options.retry = milliseconds(50);
  ::testing::internal::CaptureStderr();
  Served second(options, first.endpoint);
  // Its first try shows in the event it records; a few more retries follow before the name is freed.
  auto other_events = [&] {
    auto guard = second.cell->lock();
    int n = 0;
    for (const auto& [seq, event] : guard->tamper.tamper_feed) n += event.kind == vantle::TamperKind::kOther;
    return n;
  };
  for (const auto until = Clock::now() + milliseconds(10'000); other_events() == 0 && Clock::now() < until;) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  std::this_thread::sleep_for(milliseconds(300));
  // The first server goes; the second takes the name over.
  first.stop.store(true);
  first.thread.join();
  base::LocalPipe client = answered_client(first.endpoint);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(client.is_open());
  const std::string taken = first.endpoint + " is already taken by another process; retrying";
  const size_t at = log.find(taken);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(taken, at + 1), std::string::npos) << log;
  auto guard = second.cell->lock();
  int others = 0;
  for (const auto& [seq, event] : guard->tamper.tamper_feed) {
    if (event.kind == vantle::TamperKind::kOther) {
      ++others;
      EXPECT_EQ(event.detail, "another program took the guardian's pipe name");
    }
  }
  EXPECT_EQ(others, 1);
}

TEST(PipeServerPosix, AStopIsSeenWithinTheAcceptWait) {
  for (const bool process_wide : {false, true}) {
    Served served;
    ASSERT_TRUE(answered_client(served.endpoint).is_open());
    const auto asked = Clock::now();
    (process_wide ? served.stop_requested : served.stop).store(true);
    served.thread.join();
    // One accept wait (500 ms), with room for a loaded machine.
    EXPECT_LT(Clock::now() - asked, PipeServerOptions{}.stop_poll + milliseconds(1500)) << process_wide;
    EXPECT_TRUE(served.result.ok());
  }
}

// Sessions whose clients stay connected (greeted or not) end with the server: it interrupts their
// pipes and waits for their threads, so that none of them outlives it holding the state.
TEST(PipeServerPosix, AStopEndsTheSessionsOfConnectedClientsBeforeTheServerReturns) {
  Served served;
  std::vector<base::LocalPipe> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(answered_client(served.endpoint));
    ASSERT_TRUE(clients.back().is_open()) << "client " << i;
  }
  auto silent = base::LocalPipe::connect(served.endpoint, milliseconds(2000));
  ASSERT_TRUE(silent.ok()) << silent.error().message();
  clients.push_back(std::move(*silent));
  // The silent one is served once its session holds the state too (the server holds one more).
  for (const auto until = Clock::now() + milliseconds(5000);
       served.cell.use_count() < 6 && Clock::now() < until;) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  const auto asked = Clock::now();
  served.stop.store(true);
  served.thread.join();
  EXPECT_LT(Clock::now() - asked, PipeServerOptions{}.stop_poll + milliseconds(1500));
  EXPECT_EQ(served.cell.use_count(), 1);  // the test's own: no session thread is left
  for (base::LocalPipe& client : clients) {
    uint8_t buffer[64];
    auto n = client.read(buffer, milliseconds(2000));
    ASSERT_TRUE(n.ok()) << n.error().message();
    EXPECT_EQ(*n, 0u);  // the end of input
  }
}

TEST(PipeServerPosix, AnUnbuildableEndpointEndsTheServerAtOnce) {
  base::testing::TempDir dir;
  const std::string endpoint = dir.path() + "/" + std::string(120, 's') + ".sock";
  auto cell = std::make_shared<GuardianCell>(load_guardian_state(
      guardian_paths(dir.path(), true), std::make_unique<testing::FakePlatform>(), {}, kNow));
  std::atomic<bool> stop{false};
  PipeServerOptions options;
  options.now_ms = [] { return kNow; };
  base::Status served = run_pipe_server(endpoint, cell, stop, stop, {}, options);
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error().message(), "pipe: the socket path " + endpoint + " is " +
                                          std::to_string(endpoint.size()) +
                                          " bytes long, more than 107; choose a shorter --root");
}

}  // namespace
}  // namespace selk::guardian
