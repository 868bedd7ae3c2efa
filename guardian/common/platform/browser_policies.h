// Machine-wide browser policies: the browser flags of a protection policy become registry values
// under HKLM\SOFTWARE\Policies, written and removed with reg.exe through the tool runner. The
// guardian remembers exactly which values it wrote (browser-policies.json in the state folder) and
// touches nothing else there: a value neither remembered nor wanted is never changed.
//
// browser-policies.json drives SYSTEM registry writes and deletes, so on load an entry is accepted
// only when it is one the policy table can produce (its key one of the six browsers' policy keys,
// optionally with the DNSOverHTTPS or SearchEngines subkey, its name and type those of a table
// value); a file holding anything else is set aside as browser-policies.corrupt.
//
// Thread: with the guardian state's lock held (platform.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "guardian/common/platform/reg_commands.h"
#include "guardian/common/platform/tool_run.h"
#include "vantle/config/protection_policy.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

enum class BrowserKind { kChromium, kEdge, kBrave, kFirefox };

struct ManagedBrowser {
  std::string_view display_name;
  std::string_view policy_key;      // below SOFTWARE\Policies\ .
  std::string_view install_folder;  // below a program-files root
  BrowserKind kind;
};

// Google Chrome, Microsoft Edge, Brave, Chromium, Vivaldi, Firefox: the order of writing and of
// reporting.
extern const ManagedBrowser kManagedBrowsers[6];

struct UnmanagedBrowser {
  std::string_view display_name;
  std::string_view install_folder;  // empty: never found
};
extern const UnmanagedBrowser kUnmanagedBrowsers[13];

// One value of a policy map: a flag (DWORD 1 or 0), a DWORD, a text, or a nested map (a subkey).
struct PolicyValue;
using PolicyMap = std::map<std::string, PolicyValue>;
struct PolicyValue {
  std::variant<bool, uint32_t, std::string, std::shared_ptr<const PolicyMap>> value;
};

// The policy map of one kind of browser for the flags (block_unmanaged_browsers adds nothing).
PolicyMap browser_policy_map(BrowserKind kind, const vantle::BrowserPolicy& flags);
// One entry per value, in name order, a nested map walked in place under "{key}\{name}".
std::vector<PolicyEntry> flatten_policy_map(const std::string& key, const PolicyMap& map);

// The file's text: a pretty array of {"key", "name", "dword", "sz"}, "[]" when empty.
std::string browser_policies_text(const std::vector<PolicyEntry>& entries);
// The file read back; anything the policy table cannot produce makes the whole file unreadable.
[[nodiscard]] base::Result<std::vector<PolicyEntry>> read_browser_policies(std::string_view text);

class BrowserPolicies {
 public:
  // Loads browser-policies.json from `state_dir` (missing: nothing; unreadable: nothing, left
  // alone; a bad shape: nothing, set aside as .corrupt). `program_files_roots` in search order.
  BrowserPolicies(const SystemTools& tools, std::string state_dir,
                  std::vector<std::string> program_files_roots);

  const std::vector<PolicyEntry>& written() const { return written_; }

  // The browser step: removes the remembered values no longer wanted, writes every wanted one,
  // remembers and saves them, and appends the per-browser items, "browser.policies" and, when an
  // unmanaged browser is installed, "browser.unmanaged".
  void apply(const vantle::BrowserPolicy& flags, std::vector<vantle::AppliedItem>& items);

  // Deletes every remembered value (results ignored), forgets them and saves the empty list.
  void remove_all();

  // Writes the remembered values to the file; a failure is ignored.
  void save();

  // Whether `relative` (backslash-separated) exists below any program-files root; false when empty.
  bool exists_in_program_files(std::string_view relative) const;

 private:
  const SystemTools& tools_;
  const std::string state_dir_;
  const std::vector<std::string> roots_;
  std::vector<PolicyEntry> written_;
};

}  // namespace selk::guardian
