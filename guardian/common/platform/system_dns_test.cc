#include "guardian/common/platform/system_dns.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/testing/fake_windows_system.h"

namespace selk::guardian {
namespace {

using testing::FakeWindowsSystem;

using base::net::IpAddress;

constexpr const char* kWifi = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kCable = "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}";

IpAddress ip(const char* text) { return *IpAddress::parse(text); }

AdapterInfo adapter(const char* guid, uint32_t index, std::vector<IpAddress> servers = {}) {
  return AdapterInfo{guid, "Wi-Fi", std::move(servers), index, 71, true};
}

// Every command line the platform ran, as the tools' arguments joined by blanks after the tool's
// file name; `fail_v4` makes IPv4 netsh runs fail.
class SystemDnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_ = [this](const base::ProcessSpec& spec) -> base::Result<base::ProcessOutcome> {
      std::string line = spec.program.substr(spec.program.rfind('\\') + 1);
      for (const std::string& a : spec.args) line += " " + a;
      ran.push_back(line);
      if (fail_v4 && line.starts_with("netsh.exe interface ipv4"))
        return base::ProcessOutcome{1, "Element not found.", ""};
      return base::ProcessOutcome{};
    };
  }
  SystemTools tools() { return SystemTools(ToolRunner::new_tool_runner(), launcher_, "C:\\Windows"); }
  std::string file() { return base::join_path(dir.path(), "dns-original.json"); }

  base::testing::TempDir dir;
  FakeWindowsSystem system;
  std::vector<std::string> ran;
  bool fail_v4 = false;
  ProcessLauncher launcher_;
};

TEST(SplitServerListTest, SeparatorsAndBlanks) {
  EXPECT_EQ(split_server_list(" 10.0.0.1 ;;10.0.0.2 "), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(split_server_list("192.168.1.2,192.168.1.3"),
            (std::vector<std::string>{"192.168.1.2", "192.168.1.3"}));
  EXPECT_TRUE(split_server_list(" ,; ").empty());
}

TEST(NetshRestoreCommandsTest, StaticListsAndDhcp) {
  using Lines = std::vector<std::vector<std::string>>;
  EXPECT_EQ(
      netsh_restore_commands(12, DnsFamily::kV4, std::vector<std::string>{"192.168.1.2", "192.168.1.3"}),
      (Lines{{"interface", "ipv4", "set", "dnsservers", "name=12", "source=static", "address=192.168.1.2",
              "register=primary", "validate=no"},
             {"interface", "ipv4", "add", "dnsservers", "name=12", "address=192.168.1.3", "index=2",
              "validate=no"}}));
  const Lines dhcp6 = {{"interface", "ipv6", "set", "dnsservers", "name=12", "source=dhcp"}};
  EXPECT_EQ(netsh_restore_commands(12, DnsFamily::kV6, std::nullopt), dhcp6);
  EXPECT_EQ(netsh_restore_commands(12, DnsFamily::kV6, std::vector<std::string>{}), dhcp6);
}

TEST(IsPointedAtResolverTest, OnlyLoopbackServers) {
  EXPECT_FALSE(is_pointed_at_resolver(adapter(kWifi, 1)));
  EXPECT_TRUE(is_pointed_at_resolver(adapter(kWifi, 1, {ip("127.0.0.1"), ip("::1")})));
  EXPECT_TRUE(is_pointed_at_resolver(adapter(kWifi, 1, {ip("127.8.0.1")})));
  EXPECT_FALSE(is_pointed_at_resolver(adapter(kWifi, 1, {ip("127.0.0.1"), ip("10.0.0.1")})));
}

TEST_F(SystemDnsTest, PointSavesOnceAndRestoreGivesTheServersBack) {
  system.set(kTcpipInterfaces, kWifi, "NameServer", "192.168.1.2,192.168.1.3");
  system.adapters = {adapter(kWifi, 12)};
  SystemTools t = tools();
  SystemDns dns(t, system, dir.path());
  ASSERT_TRUE(dns.point_adapter_at_resolver(system.adapters[0]).ok());
  EXPECT_EQ(
      ran,
      (std::vector<std::string>{
          "netsh.exe interface ipv4 set dnsservers name=12 source=static address=127.0.0.1 register=none "
          "validate=no",
          "netsh.exe interface ipv6 set dnsservers name=12 source=static address=::1 register=none "
          "validate=no"}));
  EXPECT_EQ(dns.pointed_adapters(), std::set<std::string>{kWifi});
  EXPECT_EQ(*base::read_file(file()),
            std::string("{\n  \"") + kWifi +
                "\": {\n    \"v4\": [\n      \"192.168.1.2\",\n      \"192.168.1.3\"\n    ],\n"
                "    \"v6\": null\n  }\n}");

  // Captured once: a changed value is not read again while the adapter stays pointed.
  system.set(kTcpipInterfaces, kWifi, "NameServer", "9.9.9.9");
  ASSERT_TRUE(dns.point_adapter_at_resolver(system.adapters[0]).ok());
  EXPECT_EQ(dns.originals().at(kWifi).v4, (std::vector<std::string>{"192.168.1.2", "192.168.1.3"}));

  // A new platform object finds the originals in the file.
  SystemDns again(t, system, dir.path());
  EXPECT_EQ(again.originals(), dns.originals());
  ran.clear();
  again.restore_system_dns();
  EXPECT_EQ(ran,
            (std::vector<std::string>{
                "netsh.exe interface ipv4 set dnsservers name=12 source=static address=192.168.1.2 "
                "register=primary validate=no",
                "netsh.exe interface ipv4 add dnsservers name=12 address=192.168.1.3 index=2 validate=no",
                "netsh.exe interface ipv6 set dnsservers name=12 source=dhcp", "ipconfig.exe /flushdns"}));
  EXPECT_TRUE(again.originals().empty());
  EXPECT_TRUE(again.pointed_adapters().empty());
  EXPECT_FALSE(base::path_exists(file()));
}

TEST_F(SystemDnsTest, DhcpBothFamiliesAndAFailedIpv4) {
  system.adapters = {adapter(kCable, 4)};
  SystemTools t = tools();
  SystemDns dns(t, system, dir.path());
  fail_v4 = true;
  base::Status pointed = dns.point_adapter_at_resolver(system.adapters[0]);
  ASSERT_FALSE(pointed.ok());
  EXPECT_EQ(pointed.error().message(),
            "C:\\Windows\\System32\\netsh.exe exited exit code: 1: Element not found.");
  EXPECT_EQ(ran.size(), 1u) << "no IPv6 command after a failed IPv4 one";
  EXPECT_TRUE(dns.pointed_adapters().empty());
  EXPECT_EQ(dns.originals().at(kCable), OriginalDns{});
  fail_v4 = false;
  ran.clear();
  dns.restore_system_dns();
  EXPECT_EQ(ran, (std::vector<std::string>{"netsh.exe interface ipv4 set dnsservers name=4 source=dhcp",
                                           "netsh.exe interface ipv6 set dnsservers name=4 source=dhcp",
                                           "ipconfig.exe /flushdns"}));
}

TEST_F(SystemDnsTest, RestoreSkipsARemovedAdapterAndResetsLoopbackOnesWithoutOriginals) {
  system.set(kTcpipInterfaces, kWifi, "NameServer", "10.0.0.1");
  system.adapters = {adapter(kWifi, 3)};
  SystemTools t = tools();
  SystemDns dns(t, system, dir.path());
  ASSERT_TRUE(dns.point_adapter_at_resolver(system.adapters[0]).ok());
  // The adapter is gone; another one is on loopback with nothing saved for it; a third is down.
  AdapterInfo down = adapter("{00000000-0000-0000-0000-000000000001}", 9, {ip("127.0.0.1")});
  down.up = false;
  system.adapters = {adapter(kCable, 5, {ip("127.0.0.1"), ip("::1")}), down};
  ran.clear();
  dns.restore_system_dns();
  EXPECT_EQ(ran, (std::vector<std::string>{"netsh.exe interface ipv4 set dnsservers name=5 source=dhcp",
                                           "netsh.exe interface ipv6 set dnsservers name=5 source=dhcp",
                                           "ipconfig.exe /flushdns"}));
  EXPECT_FALSE(base::path_exists(file()));
  EXPECT_TRUE(dns.originals().empty());
}

TEST_F(SystemDnsTest, OriginalDnsStaticFirstThenDhcpThenCurrent) {
  system.set(kTcpipInterfaces, kWifi, "NameServer", "10.0.0.1");
  system.set(kTcpipInterfaces, kWifi, "DhcpNameServer", "10.0.0.1 10.0.0.9");
  system.set(kTcpip6Interfaces, kWifi, "DhcpNameServer", "fe80::1%3 ::1 2001:db8::53");
  system.adapters = {adapter(kWifi, 3)};
  SystemTools t = tools();
  SystemDns dns(t, system, dir.path());
  ASSERT_TRUE(dns.point_adapter_at_resolver(system.adapters[0]).ok());
  system.adapters = {adapter(kWifi, 3, {ip("127.0.0.1"), ip("::1")}),
                     adapter(kCable, 4, {ip("0.0.0.0"), ip("1.1.1.1")})};
  EXPECT_EQ(dns.original_dns(),
            (std::vector<IpAddress>{ip("10.0.0.1"), ip("10.0.0.9"), ip("2001:db8::53"), ip("1.1.1.1")}));
}

TEST_F(SystemDnsTest, TheSavedFileIsReadOnlyWhenItHasTheExpectedShape) {
  struct Case {
    const char* name;
    std::string text;
    bool set_aside;
  } cases[] = {
      {"a lone brace", "{", true},
      {"empty", "", true},
      {"a name that is not a GUID", R"({"Wi-Fi":{"v4":null,"v6":null}})", true},
      {"a server that is not an address",
       std::string(R"({")") + kWifi + R"(":{"v4":["10.0.0.1 source=dhcp"]}})", true},
      {"a repeated member", std::string(R"({")") + kWifi + R"(":{},")" + kWifi + R"(":{}})", true},
      {"good, v6 missing and an empty list", std::string(R"({")") + kWifi + R"(":{"v4":[],"x":1}})", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::write_file_atomically(file(), c.text).ok());
    (void)base::remove_file(base::join_path(dir.path(), "dns-original.corrupt"));
    DnsOriginals loaded = load_dns_originals(dir.path());
    EXPECT_EQ(base::path_exists(base::join_path(dir.path(), "dns-original.corrupt")), c.set_aside) << c.name;
    EXPECT_EQ(base::path_exists(file()), !c.set_aside) << c.name;
    if (!c.set_aside) {
      EXPECT_EQ(loaded, (DnsOriginals{{kWifi, OriginalDns{}}})) << c.name;
    } else {
      EXPECT_TRUE(loaded.empty()) << c.name;
    }
  }
  (void)base::remove_file(file());
  EXPECT_TRUE(load_dns_originals(dir.path()).empty());
  EXPECT_FALSE(base::path_exists(base::join_path(dir.path(), "dns-original.corrupt")))
      << "a missing file renames nothing";
}

}  // namespace
}  // namespace selk::guardian
