#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/crypto/bytes.h"
#include "base/files.h"
#include "base/os/file_ops.h"
#include "base/os/local_pipe.h"
#include "base/os/process.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/pipe/pipe_server.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int64_t kNow = 1'700'000'000'000;

// The guardian's server on a named pipe of this test, run on a thread of its own.
struct Served {
  base::testing::TempDir dir;
  std::string name;
  std::shared_ptr<GuardianCell> cell;
  std::atomic<bool> stop{false};
  std::thread thread;

  Served(const char* what, PeerPolicy policy, PipeServerOptions options = {}) {
    name = "\\\\.\\pipe\\selk-test-" + std::string(what) + "-" + std::to_string(GetCurrentProcessId());
    cell = std::make_shared<GuardianCell>(load_guardian_state(
        guardian_paths(dir.path(), true), std::make_unique<testing::FakePlatform>(), {}, kNow));
    options.dev_run = true;
    options.now_ms = [] { return kNow; };
    thread = std::thread(
        [this, policy, options] { (void)run_pipe_server(name, cell, stop, stop, policy, options); });
  }
  ~Served() {
    stop.store(true);
    if (thread.joinable()) thread.join();
  }
};

base::LocalPipe connect(const std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto pipe = base::LocalPipe::connect(name, milliseconds(200));
    if (pipe.ok()) return std::move(*pipe);
    std::this_thread::sleep_for(milliseconds(20));
  }
  return {};
}

// One line of the server's, or "" at the end of the stream.
std::string read_line(base::LocalPipe& pipe) {
  std::string line;
  uint8_t buffer[4096];
  while (line.empty() || line.back() != '\n') {
    auto n = pipe.read(buffer, milliseconds(3000));
    if (!n.ok() || *n == 0) return line;
    line.append(reinterpret_cast<char*>(buffer), *n);
  }
  return line;
}

TEST(PipeServerWin, ADevRunAnswersItsOwnUser) {
  Served served("dev", dev_peer_policy(base::os::program_path(), base::current_pipe_user()));
  base::LocalPipe client = connect(served.name);
  ASSERT_TRUE(client.is_open());
  const std::string hello =
      "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"0.1\",\"pid\":1}}\n";
  ASSERT_TRUE(client.write_all(base::as_bytes(hello), milliseconds(2000)).ok());
  EXPECT_EQ(read_line(client).rfind("{\"id\":1,\"msg\":{\"kind\":\"welcome\"", 0), 0u);
  const std::string status = "{\"id\":2,\"msg\":{\"kind\":\"status\"}}\n";
  ASSERT_TRUE(client.write_all(base::as_bytes(status), milliseconds(2000)).ok());
  EXPECT_EQ(read_line(client).rfind("{\"id\":2,\"msg\":{\"kind\":\"status\"", 0), 0u);
}

TEST(PipeServerWin, AServicePolicyRefusesAProgramItDoesNotName) {
  ::testing::internal::CaptureStderr();
  {
    Served served("service",
                  PeerPolicy{{"C:\\Program Files\\Selk\\Vantle\\selk-app.exe"}, std::nullopt, std::nullopt});
    base::LocalPipe client = connect(served.name);
    ASSERT_TRUE(client.is_open());
    (void)client.write_all(base::as_bytes(std::string_view("{\"id\":1,\"msg\":{\"kind\":\"status\"}}\n")),
                           milliseconds(2000));
    EXPECT_EQ(read_line(client), "");
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("refused: " + base::os::program_path() + " is not Selk Vantle"), std::string::npos)
      << log;
}

TEST(PipeServerWin, ASilentClientIsLetGoAfterTheReadLimit) {
  PipeServerOptions options;
  options.limits.read = milliseconds(300);
  Served served("quiet", dev_peer_policy("", base::current_pipe_user()), options);
  base::LocalPipe client = connect(served.name);
  ASSERT_TRUE(client.is_open());
  const auto start = Clock::now();
  EXPECT_EQ(read_line(client), "");
  EXPECT_LT(Clock::now() - start, milliseconds(2500));
}

TEST(PipeServerWin, AStopDuringTheConnectWaitIsSeenWithinItsSlice) {
  Served served("stop", dev_peer_policy("", base::current_pipe_user()));
  ASSERT_TRUE(connect(served.name).is_open());
  std::this_thread::sleep_for(milliseconds(100));
  const auto asked = Clock::now();
  served.stop.store(true);
  served.thread.join();
  // One slice of the connect wait (500 ms), with room for a loaded machine.
  EXPECT_LT(Clock::now() - asked, PipeServerOptions{}.stop_poll + milliseconds(1500));
}

// Sessions whose clients stay connected (greeted or not) end with the server: it disconnects their
// pipes and waits for their threads, so that none of them outlives it holding the state.
TEST(PipeServerWin, AStopEndsTheSessionsOfConnectedClientsBeforeTheServerReturns) {
  Served served("ends", dev_peer_policy("", base::current_pipe_user()));
  const std::string hello =
      "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"0.1\",\"pid\":1}}\n";
  std::vector<base::LocalPipe> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(connect(served.name));
    ASSERT_TRUE(clients.back().is_open()) << i;
    ASSERT_TRUE(clients.back().write_all(base::as_bytes(hello), milliseconds(2000)).ok());
    ASSERT_EQ(read_line(clients.back()).rfind("{\"id\":1,\"msg\":{\"kind\":\"welcome\"", 0), 0u) << i;
  }
  clients.push_back(connect(served.name));  // one that never says hello
  ASSERT_TRUE(clients.back().is_open());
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
    const auto start = Clock::now();
    EXPECT_EQ(read_line(client), "");  // the pipe is gone, not merely quiet
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
  }
}

// Sixteen clients that said hello and then ask without ever reading fill their pipes; their
// sessions end at the write limit without waiting on them, and a seventeenth is served.
TEST(PipeServerWin, ClientsThatNeverReadDoNotHoldTheirPlaces) {
  PipeServerOptions options;
  options.limits.write_piece = milliseconds(200);
  Served served("unread", dev_peer_policy("", base::current_pipe_user()), options);
  const std::string hello =
      "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"0.1\",\"pid\":1}}\n";
  std::string asks;
  for (int i = 0; i < 3000; ++i) asks += "{\"id\":2,\"msg\":{\"kind\":\"status\"}}\n";
  std::vector<base::LocalPipe> unread;
  for (int i = 0; i < 16; ++i) {
    base::LocalPipe client = connect(served.name);
    ASSERT_TRUE(client.is_open()) << i;
    ASSERT_TRUE(client.write_all(base::as_bytes(hello), milliseconds(2000)).ok());
    ASSERT_EQ(read_line(client).rfind("{\"id\":1,\"msg\":{\"kind\":\"welcome\"", 0), 0u) << i;
    (void)client.write_all(base::as_bytes(asks), milliseconds(1000));
    unread.push_back(std::move(client));
  }
  std::string welcome;
  for (const auto until = Clock::now() + milliseconds(10'000); welcome.empty() && Clock::now() < until;) {
    base::LocalPipe next = connect(served.name);
    if (next.is_open() && next.write_all(base::as_bytes(hello), milliseconds(2000)).ok())
      welcome = read_line(next);
  }
  EXPECT_EQ(welcome.rfind("{\"id\":1,\"msg\":{\"kind\":\"welcome\"", 0), 0u) << welcome;
}

// Clients in processes of their own (selk-pipe-client, built beside this test): the server names
// and judges the other process by its own image path and user, not by this one's. ctest runs this
// suite apart from the rest of the program, in a Wine server of its own (guardian/CMakeLists.txt).
TEST(PipeServerWinClientProcesses, AreIdentifiedAndJudgedByTheirOwnPathAndUser) {
  const std::string client =
      base::join_path(base::parent_path(base::os::program_path()), "selk-pipe-client.exe");
  ASSERT_TRUE(base::path_exists(client)) << client;
  const std::string hello =
      "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"0.1\",\"pid\":1}}\n"
      "{\"id\":2,\"msg\":{\"kind\":\"status\"}}\n";
  struct Case {
    const char* name;
    PeerPolicy policy;
    bool served;
    std::string logged;
  };
  const Case cases[] = {
      {"same user", dev_peer_policy(base::os::program_path(), base::current_pipe_user()), true,
       " (dev run: same user)"},
      {"installed path", PeerPolicy{{client}, std::nullopt, std::nullopt}, true, " (installed path)"},
      {"not named", PeerPolicy{{"C:\\Program Files\\Selk\\Vantle\\selk-app.exe"}, std::nullopt, std::nullopt},
       false, "refused: " + client + " is not Selk Vantle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    base::Result<base::ProcessOutcome> ran = base::Error("not run");
    {
      Served served("child", c.policy);
      ran = base::run_process(base::ProcessSpec{client, {served.name}, hello, 30'000});
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran.ok()) << ran.error().message();
    EXPECT_EQ(ran->exit_code, c.served ? 0u : 2u) << ran->err;
    if (c.served) {
      EXPECT_NE(ran->out.find("{\"id\":2,\"msg\":{\"kind\":\"status\""), std::string::npos) << ran->out;
      EXPECT_NE(log.find("connection from pid "), std::string::npos) << log;
      EXPECT_EQ(log.find("connection from pid " + std::to_string(GetCurrentProcessId()) + " "),
                std::string::npos)
          << log;
      EXPECT_NE(log.find(" " + client + " "), std::string::npos) << log;
    } else {
      EXPECT_EQ(ran->out, "");
    }
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace selk::guardian
