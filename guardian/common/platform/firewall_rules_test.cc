#include "guardian/common/platform/firewall_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/net/socket.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/testing/fake_windows_system.h"

namespace selk::guardian {
namespace {

using testing::FakeWindowsSystem;

using base::net::IpAddress;

const std::string kHead =
    "# Selk DNS filter: written by selk-guardian; do not edit.\n"
    "$ErrorActionPreference = 'Stop'\n"
    "Get-NetFirewallRule -Group 'Selk DNS' -ErrorAction SilentlyContinue | Remove-NetFirewallRule\n";
const std::string kPlain =
    "$who = 'O:LSD:(A;;CC;;;S-1-5-32-545)(A;;CC;;;S-1-5-4)'\n"
    "$remote = "
    "@('0.0.0.0-126.255.255.255','128.0.0.0-255.255.255.255','::2-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff')\n"
    "New-NetFirewallRule -Name 'SelkDNS-UDP' -Group 'Selk DNS' -DisplayName 'Selk: DNS only through Selk "
    "(UDP)' "
    "-Direction Outbound -Action Block -Protocol UDP -RemotePort 53,853 -RemoteAddress $remote -LocalUser "
    "$who "
    "-Profile Any | Out-Null\n"
    "New-NetFirewallRule -Name 'SelkDNS-TCP' -Group 'Selk DNS' -DisplayName 'Selk: DNS only through Selk "
    "(TCP)' "
    "-Direction Outbound -Action Block -Protocol TCP -RemotePort 53,853 -RemoteAddress $remote -LocalUser "
    "$who "
    "-Profile Any | Out-Null\n";
const std::string kTail =
    "Set-NetFirewallProfile -Profile Domain,Private,Public -Enabled True\n"
    "'selk-firewall:ok'\n";

TEST(FirewallScriptTest, TheThreeForms) {
  EXPECT_EQ(firewall_script(false, true), kHead + "'selk-firewall:ok'\n");
  EXPECT_EQ(firewall_script(true, false), kHead + kPlain + kTail);
  const std::string all = firewall_script(true, true);
  const std::string encrypted =
      "New-NetFirewallRule -Name 'SelkDNS-Encrypted-TCP' -Group 'Selk DNS' -DisplayName 'Selk: no encrypted "
      "DNS of "
      "its own (TCP)' -Direction Outbound -Action Block -Protocol TCP -RemotePort 443,853 -RemoteAddress "
      "$doh "
      "-LocalUser $who -Profile Any | Out-Null\n"
      "New-NetFirewallRule -Name 'SelkDNS-Encrypted-UDP' -Group 'Selk DNS' -DisplayName 'Selk: no encrypted "
      "DNS of "
      "its own (UDP)' -Direction Outbound -Action Block -Protocol UDP -RemotePort 443,853 -RemoteAddress "
      "$doh "
      "-LocalUser $who -Profile Any | Out-Null\n";
  ASSERT_TRUE(all.starts_with(kHead + kPlain + "$doh = @('1.1.1.1','1.0.0.1',"));
  EXPECT_TRUE(all.ends_with("'2620:fe::9')\n" + encrypted + kTail));
  EXPECT_EQ(all.find('\r'), std::string::npos);
  EXPECT_NE(all.substr(0, 3), "\xEF\xBB\xBF");
  size_t v4 = 0, v6 = 0;
  for (std::string_view a : kEncryptedDnsResolvers) {
    std::optional<IpAddress> parsed = IpAddress::parse(a);
    ASSERT_TRUE(parsed) << a;
    (parsed->is_v4() ? v4 : v6)++;
    if (parsed->is_v6()) {
      EXPECT_EQ(v4, 24u) << "IPv4 first";
    }
  }
  EXPECT_EQ(v4, 24u);
  EXPECT_EQ(v6, 6u);
}

struct Launch {
  base::ProcessOutcome outcome;
  std::vector<base::ProcessSpec> started;
  ProcessLauncher launcher() {
    return [this](const base::ProcessSpec& spec) {
      started.push_back(spec);
      return base::Result<base::ProcessOutcome>(outcome);
    };
  }
};

TEST(FirewallRulesTest, ApplyWritesRunsAndChecksTheMarker) {
  base::testing::TempDir dir;
  const std::string script = base::join_path(dir.path(), "Program/firewall.ps1");
  FakeWindowsSystem registry;
  Launch launch;
  launch.outcome = {0, "selk-firewall:ok\r\n", ""};
  SystemTools tools(ToolRunner::new_tool_runner(), launch.launcher(), "C:\\Windows");
  FirewallRules rules(tools, registry, script);

  ASSERT_TRUE(rules.apply(true, false).ok());
  EXPECT_EQ(rules.in_force(), (std::vector<std::string>{"SelkDNS-UDP", "SelkDNS-TCP"}));
  EXPECT_EQ(*base::read_file(script), firewall_script(true, false));
  ASSERT_EQ(launch.started.size(), 1u);
  EXPECT_EQ(launch.started[0].program, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(launch.started[0].args,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File",
                                      script}));

  launch.outcome = {0, "  WARNING: " + std::string(400, 'w') + "\n", ""};
  base::Status warned = rules.apply(true, true);
  ASSERT_FALSE(warned.ok());
  EXPECT_EQ(warned.error().message(), "firewall rules: WARNING: " + std::string(291, 'w'));
  EXPECT_EQ(rules.in_force().size(), 2u) << "unchanged by a failed run";

  launch.outcome = {1, "", "New-NetFirewallRule : Access is denied."};
  EXPECT_EQ(rules.apply(true, true).error().message(),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe exited exit code: 1: "
            "New-NetFirewallRule "
            ": Access is denied.");

  launch.outcome = {0, "selk-firewall:ok", ""};
  ASSERT_TRUE(rules.apply(false, true).ok());
  EXPECT_TRUE(rules.in_force().empty());
}

TEST(FirewallRulesTest, ADryRunWritesTheScriptAndCountsTheRules) {
  base::testing::TempDir dir;
  const std::string script = base::join_path(dir.path(), "firewall.ps1");
  FakeWindowsSystem registry;
  Launch launch;
  SystemTools tools(ToolRunner::new_dry_runner(), launch.launcher(), "C:\\Windows");
  FirewallRules rules(tools, registry, script);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rules.apply(true, true).ok());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      logged.find("dry-run: 'C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe' -NoProfile"),
      std::string::npos);
  EXPECT_TRUE(launch.started.empty());
  EXPECT_EQ(rules.in_force().size(), 4u);
  EXPECT_TRUE(base::path_exists(script));
}

TEST(FirewallRulesTest, AScriptThatCannotBeWrittenRunsNothing) {
  base::testing::TempDir dir;
  ASSERT_TRUE(base::write_file_atomically(base::join_path(dir.path(), "file"), "x").ok());
  const std::string script = base::join_path(dir.path(), "file/sub/firewall.ps1");  // below a file
  FakeWindowsSystem registry;
  Launch launch;
  SystemTools tools(ToolRunner::new_tool_runner(), launch.launcher(), std::nullopt);
  FirewallRules rules(tools, registry, script);
  base::Status failed = rules.apply(true, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message().starts_with(script + ": ")) << failed.error().message();
  EXPECT_TRUE(launch.started.empty());
}

TEST(FirewallRulesTest, PresenceAndIntactness) {
  base::testing::TempDir dir;
  FakeWindowsSystem registry;
  Launch launch;
  launch.outcome = {0, "selk-firewall:ok", ""};
  SystemTools tools(ToolRunner::new_tool_runner(), launch.launcher(), std::nullopt);
  FirewallRules rules(tools, registry, base::join_path(dir.path(), "firewall.ps1"));
  const std::string key(kFirewallRulesKey);
  const std::string pub =
      "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\PublicProfile";
  EXPECT_FALSE(rules.present());
  EXPECT_TRUE(rules.intact()) << "nothing in force";
  registry.strings[{key, "SelkDNS-Encrypted-UDP"}] = "v2.30|Action=Block|Active=TRUE|";
  EXPECT_TRUE(rules.present());
  ASSERT_TRUE(rules.apply(true, false).ok());
  EXPECT_FALSE(rules.intact()) << "a rule in force is missing";
  registry.strings[{key, "SelkDNS-UDP"}] = "v2.30|Action=Block|Active=TRUE|";
  registry.strings[{key, "SelkDNS-TCP"}] = "v2.30|Action=Block|Active=FALSE|";
  EXPECT_FALSE(rules.intact()) << "switched off";
  registry.strings[{key, "SelkDNS-TCP"}] = "v2.30|Action=Block|Active=TRUE|";
  EXPECT_TRUE(rules.intact()) << "the public profile's value missing counts as on";
  registry.dwords[{pub, "EnableFirewall"}] = 0;
  EXPECT_FALSE(rules.intact());
  registry.dwords[{pub, "EnableFirewall"}] = 1;
  EXPECT_TRUE(rules.intact());
}

// A UDP responder on 127.0.0.1 that answers every datagram with `reply_bytes` bytes (0: silent).
class Responder {
 public:
  explicit Responder(size_t reply_bytes, const std::string& at = "127.0.0.1:0")
      : socket_(base::net::UdpSocket::bind(*base::net::SocketAddress::parse(at)).value()),
        reply_bytes_(reply_bytes) {
    (void)socket_.set_receive_timeout(100);
    thread_ = std::thread([this] {
      uint8_t buffer[512];
      while (!stop_) {
        base::net::SocketAddress from;
        base::Result<size_t> got = socket_.receive_from(buffer, from);
        if (!got.ok()) continue;
        ++asked_;
        if (reply_bytes_ > 0) (void)socket_.send_to(std::span<const uint8_t>(buffer, reply_bytes_), from);
      }
    });
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return socket_.local_address().value().port; }
  int asked() const { return asked_; }

 private:
  base::net::UdpSocket socket_;
  size_t reply_bytes_;
  std::atomic<bool> stop_{false};
  std::atomic<int> asked_{0};
  std::thread thread_;
};

TEST(ProbeUpstreamsTest, AtMostThreeAndTwelveBytesOrMore) {
  EXPECT_TRUE(probe_upstreams({}, 53, 100));
  // The port is one for all addresses, so each responder is asked in its own probe.
  Responder answering(12), short_answer(10), silent(0);
  const IpAddress loop = IpAddress::v4_loopback();
  EXPECT_TRUE(probe_upstreams({loop}, answering.port(), 300));
  EXPECT_FALSE(probe_upstreams({loop}, short_answer.port(), 300));
  EXPECT_FALSE(probe_upstreams({loop}, silent.port(), 300));
  // Five addresses, none answering: three asked, the rest never.
  const int before = silent.asked();
  EXPECT_FALSE(probe_upstreams({loop, loop, loop, loop, loop}, silent.port(), 200));
  EXPECT_EQ(silent.asked() - before, 3);
  // A silent first and an answering second on the same port: true without a third question. Wine
  // cannot bind the other loopback addresses; there the case is left to the native build.
  const std::string port = std::to_string(silent.port());
  for (const char* host : {"127.0.0.2:", "127.0.0.3:"}) {
    if (!base::net::UdpSocket::bind(*base::net::SocketAddress::parse(host + port)).ok()) return;
  }
  Responder second(12, "127.0.0.2:" + port);
  Responder third(12, "127.0.0.3:" + port);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(probe_upstreams({loop, *IpAddress::parse("127.0.0.2"), *IpAddress::parse("127.0.0.3")},
                              silent.port(), 300));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250))
      << "the first was waited for";
  EXPECT_EQ(second.asked(), 1);
  EXPECT_EQ(third.asked(), 0);
}

}  // namespace
}  // namespace selk::guardian
