#include "guardian/common/guardian_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/crypto/bytes.h"
#include "base/files.h"
#include "base/net/socket.h"
#include "base/os/file_ops.h"
#include "base/os/local_pipe.h"
#include "base/os/user_name.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/platform/dev_platform.h"
#include "guardian/common/state/tamper.h"

namespace selk::guardian {
namespace {

PathsEnvironment test_env() {
  PathsEnvironment env;
  env.program_files = "C:\\Program Files";
  env.program_data = "C:\\ProgramData";
  env.program_files_x86 = "C:\\Program Files (x86)";
  env.process_id = 77;
  return env;
}

struct ConfigCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> listen;  // empty: no resolver
  bool transport;
  friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
};

class DevRunConfigTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(DevRunConfigTest, TakesTheDnsAndSeatOptions) {
  const ConfigCase& c = GetParam();
  std::vector<std::string> words = {"--dev", "--root", "/tmp/g"};
  words.insert(words.end(), c.words.begin(), c.words.end());
  auto config = dev_run_config(parse_cli_args("run", words), test_env());
  ASSERT_TRUE(config.ok()) << config.error().message();
  std::vector<std::string> listen;
  for (const auto& a : config->dns_listen) listen.push_back(a.to_string());
  EXPECT_EQ(listen, c.listen);
  EXPECT_EQ(config->transport, c.transport);
  EXPECT_TRUE(config->paths.dev);
  EXPECT_EQ(config->paths.root, "/tmp/g");
  // The pipe of a development run: its Unix socket on POSIX, a named pipe of its own on Windows.
  EXPECT_EQ(config->paths.pipe_name, base::native_path_style() == base::PathStyle::kPosix
                                         ? "/tmp/g/selk-guardian-dev-77.sock"
                                         : "\\\\.\\pipe\\selk-guardian-dev-77");
  EXPECT_EQ(config->watchdog.silence_ms, 10'000);
  EXPECT_EQ(config->watchdog.relaunch_every_ms, 15'000);
  EXPECT_EQ(config->watchdog.start_grace_ms, 60'000);
  EXPECT_EQ(config->watchdog.max_relaunches, 3u);
  EXPECT_EQ(config->seat_interval_ms, 60'000);
}

INSTANTIATE_TEST_SUITE_P(
    Run, DevRunConfigTest,
    testing::Values(ConfigCase{"NoPortNoResolver", {}, {}, true},
                    ConfigCase{"Port", {"--dns-port", "5353"}, {"127.0.0.1:5353"}, true},
                    ConfigCase{"PortZero", {"--dns-port=0"}, {"127.0.0.1:0"}, true},
                    ConfigCase{"PlusSign", {"--dns-port", "+5353"}, {"127.0.0.1:5353"}, true},
                    ConfigCase{"NoDnsWins", {"--dns-port", "5353", "--no-dns"}, {}, true},
                    ConfigCase{"NoDnsBeforePort", {"--no-dns", "--dns-port", "5353"}, {}, true},
                    ConfigCase{"NoSeat", {"--no-seat", "--dns-port", "1"}, {"127.0.0.1:1"}, false},
                    ConfigCase{"UnreadFlagsAndPidfile", {"--verbose", "-x", "--pidfile", "p"}, {}, true}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(GuardianRunErrorTest, AStateFolderThatCannotBeMadeNamesTheStateFolder) {
  // A file where the root's ProgramData folder should be.
  base::testing::TempDir dir;
  const std::string root = dir.path();
  ASSERT_TRUE(base::create_directories(root).ok());
  ASSERT_TRUE(base::write_file_atomically(base::join_path(root, "ProgramData"), "x").ok());
  auto config = dev_run_config(parse_cli_args("run", {"--dev", "--root", root}), test_env());
  ASSERT_TRUE(config.ok());
  std::atomic<bool> stop{true};
  base::Status status = run_dev_guardian(*config, stop);
  ASSERT_FALSE(status.ok());
  const std::string prefix = config->paths.state_dir + ": ";
  EXPECT_EQ(status.error().message().compare(0, prefix.size(), prefix), 0) << status.error().message();
  EXPECT_NE(status.error().message().find("(os error "), std::string::npos) << status.error().message();
  EXPECT_EQ(status.error().message().find(": " + config->paths.state_dir), std::string::npos);
}

TEST(GuardianRunErrorTest, ARunStoppedAtOnceEndsInOrderAndKeepsItsState) {
  base::testing::TempDir dir;
  const std::string root = dir.path();
  auto config =
      dev_run_config(parse_cli_args("run", {"--dev", "--root", root, "--dns-port", "0"}), test_env());
  ASSERT_TRUE(config.ok());
  std::atomic<bool> stop{false};
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
  });
  testing::internal::CaptureStderr();
  base::Status status = run_dev_guardian(*config, stop);
  std::string log = testing::internal::GetCapturedStderr();
  stopper.join();
  EXPECT_TRUE(status.ok());
  EXPECT_NE(log.find("resolver listening on [127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("resolver: 0 queries, 0 blocked, 0 safe-search, 0 forwarded, 0 failed\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.substr(log.size() - 9), " stopped\n") << log;
  auto listen = base::read_file(base::join_path(config->paths.state_dir, "dns-listen.json"));
  ASSERT_TRUE(listen.ok());
  EXPECT_EQ(listen->rfind("[\n  \"127.0.0.1:", 0), 0u) << *listen;
  EXPECT_TRUE(base::path_exists(base::join_path(config->paths.state_dir, "gate.json")));
}

TEST(GuardianRunErrorTest, ASecondRunOnTheSameRootRefusesToStart) {
  base::testing::TempDir dir;
  const std::string root = dir.path();
  auto config =
      dev_run_config(parse_cli_args("run", {"--dev", "--root", root, "--no-dns", "--no-seat"}), test_env());
  ASSERT_TRUE(config.ok());
  base::Result<base::os::FileLock> first = lock_dev_root(root);  // as the running one holds it
  ASSERT_TRUE(first.ok()) << first.error().message();
  std::atomic<bool> stop{true};
  testing::internal::CaptureStderr();
  base::Status second = run_dev_guardian(*config, stop);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(second.ok()) << log;
  EXPECT_EQ(second.error().message(), "another development run of the guardian uses " + root +
                                          "; stop it first or pick another --root");
  EXPECT_FALSE(base::path_exists(base::join_path(config->paths.state_dir, "gate.json")))
      << "no state touched";
  EXPECT_FALSE(base::path_exists(base::join_path(root, "pipe-name.txt")))
      << "nor the running one's pipe name";
}

// Writes over the stack below the caller, where a run that returned kept its locals.
[[gnu::noinline]] void overwrite_stack() {
  volatile char filler[256 * 1024];
  for (size_t i = 0; i < sizeof filler; ++i) filler[i] = static_cast<char>(0xa5);
}

// One line from `pipe` (10 s at most), or what went wrong.
std::string read_line(base::LocalPipe& pipe) {
  std::string line;
  std::vector<uint8_t> byte(1);
  while (line.empty() || line.back() != '\n') {
    base::Result<size_t> n = pipe.read(byte, std::chrono::seconds(10));
    if (!n.ok()) return "(" + n.error().message() + ")";
    if (*n == 0) return "(closed after \"" + line + "\")";
    line.push_back(static_cast<char>(byte[0]));
  }
  return line;
}

// A run waits for its pipe sessions, ending them first, so that none of them goes on using its
// frame (its clock among it): a client that stays connected finds its pipe closed once the run returned.
TEST(GuardianRunErrorTest, ASessionDoesNotOutliveItsRun) {
  base::testing::TempDir dir;
  auto config = dev_run_config(
      parse_cli_args("run", {"--dev", "--root", dir.path(), "--no-dns", "--no-seat"}), test_env());
  ASSERT_TRUE(config.ok());
  std::atomic<bool> stop{false};
  testing::internal::CaptureStderr();
  std::thread run([&] { (void)run_dev_guardian(*config, stop); });
  std::optional<base::LocalPipe> client;
  for (int i = 0; i < 300 && !client; ++i) {
    base::Result<base::LocalPipe> connected =
        base::LocalPipe::connect(config->paths.pipe_name, std::chrono::seconds(1));
    if (connected.ok()) {
      client.emplace(std::move(connected).value());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const std::string hello =
      "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"0.1\",\"pid\":1}}\n";
  const std::string gate_status = "{\"id\":2,\"msg\":{\"kind\":\"gate_status\"}}\n";
  std::string welcome;
  if (client && client->write_all(base::as_bytes(std::string_view(hello)), std::chrono::seconds(10)).ok())
    welcome = read_line(*client);
  stop.store(true);
  run.join();
  overwrite_stack();
  std::string answer;
  const bool sent =
      client &&
      client->write_all(base::as_bytes(std::string_view(gate_status)), std::chrono::seconds(10)).ok();
  if (sent) answer = read_line(*client);
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(client) << "the run never listened";
  EXPECT_EQ(welcome.rfind("{\"id\":1,\"msg\":{\"kind\":\"welcome\"", 0), 0u) << welcome;
  // Refused as it is written, or read as the end of the stream.
  EXPECT_TRUE(!sent || answer.starts_with("(closed")) << answer;
}

TEST(GuardianRunErrorTest, AResolverThatCannotBindIsLoggedAndTheRunGoesOn) {
  auto taken = base::net::UdpSocket::bind(base::net::SocketAddress{base::net::IpAddress::v4_loopback(), 0});
  ASSERT_TRUE(taken.ok());
  auto address = taken->local_address();
  ASSERT_TRUE(address.ok());
  base::testing::TempDir dir;
  const std::string root = dir.path();
  auto config = dev_run_config(
      parse_cli_args("run", {"--dev", "--root", root, "--dns-port", std::to_string(address->port)}),
      test_env());
  ASSERT_TRUE(config.ok());
  std::atomic<bool> stop{true};
  testing::internal::CaptureStderr();
  base::Status status = run_dev_guardian(*config, stop);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(status.ok());
  EXPECT_NE(log.find(" selk-guardian: the resolver could not start: udp " + address->to_string() + ": "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("resolver listening"), std::string::npos) << log;
  // The cells are kept all the same, so the stop still reports their counters.
  EXPECT_NE(log.find("resolver: 0 queries, 0 blocked, 0 safe-search, 0 forwarded, 0 failed\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(base::path_exists(base::join_path(config->paths.state_dir, "dns-listen.json")));
}

// A signature check whose signer the test sets.
class SignerOf final : public base::CodeSigning {
 public:
  std::optional<std::vector<uint8_t>> thumbprint;
  uint32_t verify_trust(const std::string&) override { return 0; }
  std::optional<std::vector<uint8_t>> signer_thumbprint(const std::string&) override { return thumbprint; }
};

TEST(ServiceStartTest, PreparesTheInstalledFoldersSignerAndPolicy) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> thumbprint;
    std::string own_program;
    std::string line;
  };
  const Case cases[] = {
      {"signed", std::vector<uint8_t>(20, 0xab), "C:\\g.exe",
       "peers must be signed by abababababababababababababababababababab"},
      {"unsigned", std::nullopt, "C:\\g.exe",
       "this guardian is unsigned: peers are checked by installed path only"},
      {"not located", std::vector<uint8_t>(20, 0xab), "",
       "this guardian is unsigned: peers are checked by installed path only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TempDir dir;
    ServiceRunSetup setup;
    setup.env.program_files = base::join_path(dir.path(), "pf");
    setup.env.program_data = base::join_path(dir.path(), "pd");
    setup.env.program_files_x86 = base::join_path(dir.path(), "pf86");
    SignerOf signing;
    signing.thumbprint = c.thumbprint;
    setup.signing = &signing;
    setup.own_program = c.own_program;
    setup.open_log = false;
    std::optional<GuardianPaths> built_for;
    setup.make_platform = [&](const GuardianPaths& paths, std::shared_ptr<ToolRunner> runner) {
      built_for = paths;
      EXPECT_FALSE(runner->dry_run());
      return std::unique_ptr<Platform>(std::make_unique<DevPlatform>(dir.path(), "tester"));
    };
    // Old executables beside the installed one are deleted; the installed one and others stay.
    const GuardianPaths paths = guardian_paths("", false, setup.env);
    ASSERT_TRUE(base::create_directories(paths.install_dir).ok());
    for (const char* name :
         {"selk-guardian.old-17.exe", "selk-guardian.old-", "selk-guardian.exe", "notes.txt"}) {
      ASSERT_TRUE(base::write_file_atomically(base::join_path(paths.install_dir, name), "x").ok());
    }

    ::testing::internal::CaptureStderr();
    base::Result<ServiceStart> start = prepare_service_run(setup);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(start.ok()) << start.error().message();
    EXPECT_NE(log.find(" selk-guardian: " + c.line + "\n"), std::string::npos) << log;
    EXPECT_EQ(start->config.paths, paths);
    EXPECT_EQ(built_for, paths);
    EXPECT_TRUE(start->config.dns_listen.empty());
    EXPECT_TRUE(base::is_directory(paths.state_dir));
    EXPECT_TRUE(base::is_directory(paths.logs_dir));
    EXPECT_EQ(start->policy.installed_paths, (std::vector<std::string>{paths.app_exe, paths.guardian_exe}));
    EXPECT_EQ(start->policy.own_signer, c.own_program.empty() ? std::nullopt : c.thumbprint);
    EXPECT_FALSE(start->policy.dev_user_sid.has_value());
    std::vector<std::string> left;
    ASSERT_EQ(base::os::list_directory(paths.install_dir, &left), 0);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "selk-guardian.exe"}));
  }
}

TEST(ServiceStartTest, ALogFolderThatCannotBeMadeNamesTheStateFolder) {
  base::testing::TempDir dir;
  ServiceRunSetup setup;
  setup.env.program_data = base::join_path(dir.path(), "pd");
  setup.open_log = false;
  setup.make_platform = [&dir](const GuardianPaths&, std::shared_ptr<ToolRunner>) {
    return std::unique_ptr<Platform>(std::make_unique<DevPlatform>(dir.path(), "tester"));
  };
  const GuardianPaths paths = guardian_paths("", false, setup.env);
  ASSERT_TRUE(base::create_directories(base::parent_path(paths.logs_dir)).ok());
  ASSERT_TRUE(base::write_file_atomically(paths.logs_dir, "x").ok());
  base::Result<ServiceStart> start = prepare_service_run(setup);
  ASSERT_FALSE(start.ok());
  EXPECT_EQ(start.error().message().rfind(paths.state_dir + ": ", 0), 0u) << start.error().message();
}

}  // namespace
TEST(GuardianRunErrorTest, TheTickerWatchesTheAppFromTheFirstSecond) {
  base::testing::TempDir dir;
  const std::string root = dir.path();
  auto config = dev_run_config(parse_cli_args("run", {"--dev", "--root", root}), test_env());
  ASSERT_TRUE(config.ok());
  config->watchdog = WatchdogConfig{1'000, 1'000, 1'000, 1};
  std::atomic<bool> stop{false};
  // Stopped once the app's absence is on record, however long a loaded machine took to get there:
  // the tick that records it relaunches the app too, and a stop is only seen between ticks.
  const std::string queue = base::join_path(config->paths.state_dir, std::string(kTamperQueueFile));
  std::thread stopper([&stop, &queue] {
    for (int i = 0; i < 300; ++i) {
      base::Result<std::string> text = base::read_file(queue);
      if (text.ok() && text->find("app_stopped") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop.store(true);
  });
  testing::internal::CaptureStderr();
  base::Status status = run_dev_guardian(*config, stop);
  std::string log = testing::internal::GetCapturedStderr();
  stopper.join();
  EXPECT_TRUE(status.ok());
  const std::string user = base::os::current_user_name();
  const size_t console = log.find(" selk-guardian: console: " + user + " (1)\n");
  const size_t stopped =
      log.find(" selk-guardian: tamper: app_stopped — the Vantle did not start in this session\n");
  const size_t relaunch = log.find(" selk-guardian: dry-run: start selk-app as " + user + " in session 1\n");
  EXPECT_NE(console, std::string::npos) << log;
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_NE(relaunch, std::string::npos) << log;
  EXPECT_LT(console, stopped) << log;
  EXPECT_LT(stopped, relaunch) << log;
  EXPECT_EQ(log.substr(log.size() - 9), " stopped\n") << log;
}

}  // namespace selk::guardian
