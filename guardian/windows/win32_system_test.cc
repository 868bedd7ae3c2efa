#include "guardian/windows/win32_system.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/os/process.h"
#include "base/os/wide_win.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/platform/browser_policies.h"
#include "guardian/common/platform/tool_run.h"
#include "guardian/windows/service_removal.h"

namespace selk::guardian {
namespace {

const char* kKey = "SOFTWARE\\SelkTest\\Win32System";

base::Status reg(std::vector<std::string> args) {
  const char* root = std::getenv("SystemRoot");
  SystemTools tools(ToolRunner::new_tool_runner(), base::run_process,
                    root != nullptr ? std::optional<std::string>(root) : std::nullopt);
  base::Result<std::string> done = tools.run_system_tool("reg.exe", args);
  if (!done.ok()) return done.error();
  return base::ok_status();
}

TEST(Win32SystemTest, ReadsValuesWrittenWithRegExe) {
  ASSERT_TRUE(
      reg({"add", std::string("HKLM\\") + kKey, "/v", "Count", "/t", "REG_DWORD", "/d", "42", "/f"}).ok());
  ASSERT_TRUE(reg({"add", std::string("HKLM\\") + kKey, "/v", "NameServer", "/t", "REG_SZ", "/d",
                   "10.0.0.1 10.0.0.2", "/f"})
                  .ok());
  ASSERT_TRUE(reg({"add", std::string("HKLM\\") + kKey, "/ve", "/t", "REG_SZ", "/d", "Service", "/f"}).ok());
  std::unique_ptr<WindowsSystem> system = new_win32_system();
  EXPECT_EQ(system->reg_read_dword(kKey, "Count"), 42u);
  EXPECT_EQ(system->reg_read_string(kKey, "NameServer"), "10.0.0.1 10.0.0.2");
  EXPECT_EQ(system->reg_read_string(kKey, ""), "Service") << "the key's default value";
  EXPECT_EQ(system->reg_read_dword(kKey, "NameServer"), std::nullopt) << "another type";
  EXPECT_EQ(system->reg_read_string(kKey, "Count"), std::nullopt);
  EXPECT_EQ(system->reg_read_dword(kKey, "Missing"), std::nullopt);
  EXPECT_EQ(system->reg_read_string("SOFTWARE\\SelkTest\\Nowhere", "x"), std::nullopt);
  EXPECT_TRUE(reg({"delete", std::string("HKLM\\") + kKey, "/f"}).ok());
  EXPECT_EQ(system->reg_read_dword(kKey, "Count"), std::nullopt);
}

TEST(Win32SystemTest, ListsAdaptersWithoutFailing) {
  // Wine reports its own adapters (a loopback at least); the list's shape is what counts here.
  for (const AdapterInfo& a : new_win32_system()->list_adapters()) EXPECT_FALSE(a.name.empty());
}

// The browser step through the real reg.exe: the values appear under HKLM\SOFTWARE\Policies and
// are read back with the registry readers; turning the flags off removes them again.
TEST(Win32SystemTest, BrowserPoliciesThroughRegExe) {
  base::testing::TempDir state;
  const char* root = std::getenv("SystemRoot");
  SystemTools tools(ToolRunner::new_tool_runner(), base::run_process,
                    root != nullptr ? std::optional<std::string>(root) : std::nullopt);
  std::unique_ptr<WindowsSystem> system = new_win32_system();
  BrowserPolicies policies(tools, state.path(), {});
  std::vector<vantle::AppliedItem> items;
  policies.apply(vantle::BrowserPolicy{true, false, true, false}, items);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().id, "browser.policies");
  EXPECT_EQ(items.back().state, vantle::Applied::kOn) << items.back().detail;
  EXPECT_EQ(system->reg_read_dword("SOFTWARE\\Policies\\Google\\Chrome", "IncognitoModeAvailability"), 1u);
  EXPECT_EQ(system->reg_read_string("SOFTWARE\\Policies\\Microsoft\\Edge", "DnsOverHttpsMode"), "off");
  EXPECT_EQ(system->reg_read_dword("SOFTWARE\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS", "Locked"), 1u);
  items.clear();
  policies.apply(vantle::BrowserPolicy{}, items);
  EXPECT_EQ(system->reg_read_dword("SOFTWARE\\Policies\\Google\\Chrome", "IncognitoModeAvailability"),
            std::nullopt);
  EXPECT_EQ(system->reg_read_string("SOFTWARE\\Policies\\Microsoft\\Edge", "DnsOverHttpsMode"), std::nullopt);
}

TEST(Win32SystemTest, ReadsAFoldersOwnerAndEntriesAndNothingForAMissingFolder) {
  base::testing::TempDir dir;
  std::unique_ptr<WindowsSystem> system = new_win32_system();
  std::optional<FolderSecurity> security = system->folder_security(dir.path());
  ASSERT_TRUE(security.has_value());
  EXPECT_FALSE(security->reparse_point);
  EXPECT_TRUE(security->owner.starts_with("S-1-")) << security->owner;
  for (const std::string& sid : security->explicit_trustees) EXPECT_TRUE(sid.starts_with("S-1-")) << sid;
  EXPECT_FALSE(system->folder_security(dir.path() + "\\missing").has_value());
}

// Wine keeps the descriptors it is given without enforcing them: what is checked here is that the
// calls are made and succeed, and a link is told apart without being followed.
TEST(Win32SystemTest, MakesAndTakesOverFoldersAndSeesALinkAsALink) {
  base::testing::TempDir dir;
  std::unique_ptr<WindowsSystem> system = new_win32_system();
  const std::string made = dir.path() + "\\made";
  ASSERT_TRUE(system->make_protected_folder(made, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)").ok());
  std::optional<FolderSecurity> security = system->folder_security(made);
  ASSERT_TRUE(security.has_value());
  EXPECT_FALSE(security->reparse_point);
  base::Status again = system->make_protected_folder(made, "D:P(A;OICI;FA;;;SY)");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message().rfind(made + ": ", 0), 0u) << again.error().message();
  EXPECT_TRUE(system->take_over_folder(made, "D:P(A;OICI;FA;;;SY)").ok());
  EXPECT_FALSE(system->take_over_folder(dir.path() + "\\missing", "D:P(A;OICI;FA;;;SY)").ok());

  const std::string link = dir.path() + "\\link";
  std::optional<std::wstring> wlink = base::win::to_wide(link);
  ASSERT_TRUE(wlink.has_value());
  // A target relative to the link's folder: Wine keeps it as the link's text.
  if (!CreateSymbolicLinkW(wlink->c_str(), L"made", SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "no directory links here (error " << GetLastError() << ")";
  }
  security = system->folder_security(link);
  if (!security) {
    RemoveDirectoryW(wlink->c_str());
    GTEST_SKIP() << "the link reads as missing here (Wine 8: GetFileAttributesW fails on it)";
  }
  EXPECT_TRUE(security->reparse_point);
  EXPECT_TRUE(security->owner.empty()) << "nothing read through the link";
  RemoveDirectoryW(wlink->c_str());
}

TEST(ServiceRemovalTest, AServiceThatIsNotThereGivesTheDeletionText) {
  // The test prefix has no SelkGuardian service.
  EXPECT_EQ(delete_guardian_service().error().message(), "delete SelkGuardian: IO error in winapi call");
}

}  // namespace
}  // namespace selk::guardian
