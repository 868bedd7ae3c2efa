#include "guardian/common/platform/browser_policies.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

using vantle::Applied;
using vantle::AppliedItem;
using vantle::BrowserPolicy;

class BrowserPoliciesTest : public testing::Test {
 protected:
  void SetUp() override {
    launcher_ = [this](const base::ProcessSpec& spec) -> base::Result<base::ProcessOutcome> {
      std::string line;
      for (const std::string& a : spec.args) line += (line.empty() ? "" : " ") + a;
      ran.push_back(line);
      if (!fail_containing.empty() && line.find(fail_containing) != std::string::npos) {
        return base::ProcessOutcome{1, "", "ERROR: Access is denied."};
      }
      return base::ProcessOutcome{0, "The operation completed successfully.", ""};
    };
  }
  void install(const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(programs.path()) / relative);
  }
  std::unique_ptr<BrowserPolicies> policies(bool dry = false) {
    tools_ = std::make_unique<SystemTools>(dry ? ToolRunner::new_dry_runner() : ToolRunner::new_tool_runner(),
                                           launcher_, "C:\\Windows");
    return std::make_unique<BrowserPolicies>(*tools_, state.path(),
                                             std::vector<std::string>{programs.path()});
  }
  std::string file() { return base::join_path(state.path(), "browser-policies.json"); }

  base::testing::TempDir state, programs;
  std::vector<std::string> ran;
  std::string fail_containing;
  ProcessLauncher launcher_;
  std::unique_ptr<SystemTools> tools_;
};

const BrowserPolicy kAll{true, true, true, false};

TEST(BrowserPolicyMapTest, FirefoxNestsItsMapsInNameOrderAndEveryFlagGives35) {
  const std::vector<PolicyEntry> firefox = flatten_policy_map(
      "SOFTWARE\\Policies\\Mozilla\\Firefox", browser_policy_map(BrowserKind::kFirefox, kAll));
  EXPECT_EQ(firefox,
            (std::vector<PolicyEntry>{
                {"SOFTWARE\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS", "Enabled", uint32_t{0}},
                {"SOFTWARE\\Policies\\Mozilla\\Firefox\\DNSOverHTTPS", "Locked", uint32_t{1}},
                {"SOFTWARE\\Policies\\Mozilla\\Firefox", "DisablePrivateBrowsing", uint32_t{1}},
                {"SOFTWARE\\Policies\\Mozilla\\Firefox\\SearchEngines", "PreventInstalls", uint32_t{1}}}));
  const std::vector<PolicyEntry> edge = flatten_policy_map("E", browser_policy_map(BrowserKind::kEdge, kAll));
  std::vector<std::string> names;
  for (const PolicyEntry& e : edge) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"BrowserGuestModeEnabled", "DnsOverHttpsMode",
                                             "ForceBingSafeSearch", "ForceGoogleSafeSearch",
                                             "ForceYouTubeRestrict", "InPrivateModeAvailability"}));
  EXPECT_EQ(edge[1].value, RegValue(std::string("off")));
  const std::vector<PolicyEntry> brave =
      flatten_policy_map("B", browser_policy_map(BrowserKind::kBrave, kAll));
  EXPECT_EQ(brave.size(), 7u);
  EXPECT_EQ(brave.back().name, "TorDisabled");
  EXPECT_TRUE(browser_policy_map(BrowserKind::kChromium, BrowserPolicy{false, false, false, true}).empty());
}

TEST_F(BrowserPoliciesTest, NothingOnWritesNothingAndSavesAnEmptyList) {
  install("Google\\Chrome");
  auto p = policies();
  std::vector<AppliedItem> items;
  p->apply(BrowserPolicy{}, items);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(items, (std::vector<AppliedItem>{{"browser.policies", Applied::kOff, ""}}));
  EXPECT_EQ(*base::read_file(file()), "[]");
}

TEST_F(BrowserPoliciesTest, EveryFlagThenFewerRemovesExactlyWhatIsNoLongerWanted) {
  install("Google/Chrome");
  install("BraveSoftware/Brave-Browser");
  install("Mozilla Firefox");
  auto p = policies();
  std::vector<AppliedItem> items;
  p->apply(kAll, items);
  ASSERT_EQ(ran.size(), 35u);
  EXPECT_EQ(ran[0],
            "add HKLM\\SOFTWARE\\Policies\\Google\\Chrome /v BrowserGuestModeEnabled /t REG_DWORD /d 0 /f");
  EXPECT_EQ(items, (std::vector<AppliedItem>{
                       {"browser.google_chrome", Applied::kOn, "HKLM policy"},
                       {"browser.brave", Applied::kOn, "HKLM policy"},
                       {"browser.firefox", Applied::kOn, "HKLM policy"},
                       {"browser.policies", Applied::kOn, "35 values under HKLM\\SOFTWARE\\Policies"}}));
  EXPECT_EQ(p->written().size(), 35u);

  // A new object reads the list back; safe search off removes only its values.
  auto again = policies();
  ASSERT_EQ(again->written(), p->written());
  ran.clear();
  items.clear();
  again->apply(BrowserPolicy{true, false, true, false}, items);
  std::vector<std::string> deletes;
  for (const std::string& line : ran) {
    if (line.starts_with("delete")) deletes.push_back(line);
  }
  EXPECT_EQ(deletes.size(), 16u);
  EXPECT_EQ(deletes.back(),
            "delete HKLM\\SOFTWARE\\Policies\\Mozilla\\Firefox\\SearchEngines /v PreventInstalls /f");
  EXPECT_EQ(ran.size(), 16u + 19u);
  EXPECT_EQ(again->written().size(), 19u);

  ran.clear();
  items.clear();
  again->apply(BrowserPolicy{}, items);
  EXPECT_EQ(ran.size(), 19u);
  EXPECT_TRUE(
      std::all_of(ran.begin(), ran.end(), [](const std::string& l) { return l.starts_with("delete "); }));
  EXPECT_TRUE(again->written().empty());
  EXPECT_EQ(items, (std::vector<AppliedItem>{{"browser.policies", Applied::kOff, ""}}));
}

TEST_F(BrowserPoliciesTest, OneFailedWriteMarksEveryFoundBrowserFailed) {
  install("Google/Chrome");
  install("Microsoft/Edge");
  fail_containing = "ForceBingSafeSearch";
  auto p = policies();
  std::vector<AppliedItem> items;
  p->apply(BrowserPolicy{false, true, false, false}, items);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (AppliedItem{"browser.google_chrome", Applied::kFailed, "HKLM policy"}));
  EXPECT_EQ(items[1], (AppliedItem{"browser.microsoft_edge", Applied::kFailed, "HKLM policy"}));
  EXPECT_EQ(items[2].id, "browser.policies");
  EXPECT_EQ(items[2].state, Applied::kFailed);
  EXPECT_EQ(items[2].detail, "C:\\Windows\\System32\\reg.exe exited exit code: 1: ERROR: Access is denied.");
  EXPECT_EQ(p->written().size(), 16u) << "the failed value stays listed";
}

TEST_F(BrowserPoliciesTest, UnmanagedBrowsersByTheirFolders) {
  install("Zen Browser");
  install("Yandex");
  install("Opera GX");
  install("Safari");
  install("Arc");
  auto p = policies(true);
  std::vector<AppliedItem> items;
  p->apply(BrowserPolicy{false, false, false, true}, items);
  EXPECT_EQ(
      items,
      (std::vector<AppliedItem>{
          {"browser.policies", Applied::kOff, ""},
          {"browser.unmanaged", Applied::kNeedsSetup,
           "No managed policies for: Opera GX, Zen, Yandex Browser. Remove them or block them in Selk's "
           "app rules."}}));
  items.clear();
  ::testing::internal::CaptureStderr();  // the dry run's lines
  p->apply(BrowserPolicy{false, false, true, false}, items);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(items[0], (AppliedItem{"browser.policies", Applied::kOn,
                                   "7 values under HKLM\\SOFTWARE\\Policies (dry run)"}));
  EXPECT_EQ(items[1].state, Applied::kOff);
  EXPECT_TRUE(ran.empty()) << "a dry run starts nothing";
}

TEST_F(BrowserPoliciesTest, OnlyValuesThePolicyTableMakesAreRead) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"a table value",
       R"([{"key":"SOFTWARE\\Policies\\Google\\Chrome","name":"DnsOverHttpsMode","dword":null,"sz":"off"}])",
       true},
      {"a planted debugger value",
       R"([{"key":"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\x.exe","name":"Debugger","dword":null,"sz":"cmd.exe"}])",
       false},
      {"a table name of the wrong type",
       R"([{"key":"SOFTWARE\\Policies\\Google\\Chrome","name":"DnsOverHttpsMode","dword":1,"sz":null}])",
       false},
      {"an unknown name",
       R"([{"key":"SOFTWARE\\Policies\\Google\\Chrome","name":"Other","dword":1,"sz":null}])", false},
      {"not a list", "{}", false},
      {"a repeated member", R"([{"key":"a","key":"b","name":"n"}])", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base::write_file_atomically(file(), c.text).ok());
    (void)base::remove_file(base::join_path(state.path(), "browser-policies.corrupt"));
    auto p = policies();
    EXPECT_EQ(p->written().size(), c.read ? 1u : 0u) << c.name;
    EXPECT_EQ(base::path_exists(base::join_path(state.path(), "browser-policies.corrupt")), !c.read)
        << c.name;
  }
  EXPECT_EQ(read_browser_policies(browser_policies_text({{"SOFTWARE\\Policies\\Mozilla\\Firefox",
                                                          "DisablePrivateBrowsing", uint32_t{1}}}))
                .value()
                .size(),
            1u);
}

}  // namespace
}  // namespace selk::guardian
