#include "guardian/common/platform/browser_policies.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/codec.h"
#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"

namespace selk::guardian {
namespace {

namespace json = base::json;
using vantle::Applied;
using vantle::AppliedItem;

constexpr std::string_view kPoliciesRoot = "SOFTWARE\\Policies\\";
constexpr std::string_view kFile = "browser-policies.json";

// The file's element.
struct RegEntry {
  std::string key;
  std::string name;
  std::optional<uint32_t> dword;
  std::optional<std::string> sz;
};

constexpr auto json_record(json::Tag<RegEntry>) {
  return json::record<RegEntry>(
      "RegEntry", json::defaulted("key", &RegEntry::key), json::defaulted("name", &RegEntry::name),
      json::optional_null("dword", &RegEntry::dword), json::optional_null("sz", &RegEntry::sz));
}

PolicyValue flag(bool on) { return PolicyValue{on}; }
PolicyValue dword(uint32_t v) { return PolicyValue{v}; }
PolicyValue text(std::string t) { return PolicyValue{std::move(t)}; }
PolicyValue nested(PolicyMap map) { return PolicyValue{std::make_shared<const PolicyMap>(std::move(map))}; }

std::string top_key(const ManagedBrowser& browser) {
  return std::string(kPoliciesRoot) + std::string(browser.policy_key);
}

// Every (key, name) the table can produce, with whether it is a DWORD.
const std::map<std::pair<std::string, std::string>, bool>& known_values() {
  static const auto* known = [] {
    auto* out = new std::map<std::pair<std::string, std::string>, bool>();
    const vantle::BrowserPolicy all{true, true, true, false};
    for (const ManagedBrowser& b : kManagedBrowsers) {
      for (const PolicyEntry& e : flatten_policy_map(top_key(b), browser_policy_map(b.kind, all))) {
        (*out)[{e.key, e.name}] = std::holds_alternative<uint32_t>(e.value);
      }
    }
    return out;
  }();
  return *known;
}

std::string item_id(std::string_view display_name) {
  std::string id = "browser.";
  for (char c : base::to_ascii_lower(display_name)) id += c == ' ' ? '_' : c;
  return id;
}

}  // namespace

const ManagedBrowser kManagedBrowsers[6] = {
    {"Google Chrome", "Google\\Chrome", "Google\\Chrome", BrowserKind::kChromium},
    {"Microsoft Edge", "Microsoft\\Edge", "Microsoft\\Edge", BrowserKind::kEdge},
    {"Brave", "BraveSoftware\\Brave", "BraveSoftware\\Brave-Browser", BrowserKind::kBrave},
    {"Chromium", "Chromium", "Chromium", BrowserKind::kChromium},
    {"Vivaldi", "Vivaldi", "Vivaldi", BrowserKind::kChromium},
    {"Firefox", "Mozilla\\Firefox", "Mozilla Firefox", BrowserKind::kFirefox},
};

const UnmanagedBrowser kUnmanagedBrowsers[13] = {
    {"Safari (private windows cannot be turned off without MDM)", ""},
    {"Arc", ""},
    {"Opera", "Opera"},
    {"Opera GX", "Opera GX"},
    {"Tor Browser", "Tor Browser"},
    {"Orion", ""},
    {"DuckDuckGo", "DuckDuckGo"},
    {"Zen", "Zen Browser"},
    {"Firefox Developer Edition", "Firefox Developer Edition"},
    {"Firefox Nightly", "Firefox Nightly"},
    {"LibreWolf", "LibreWolf"},
    {"Waterfox", "Waterfox"},
    {"Yandex Browser", "Yandex"},
};

PolicyMap browser_policy_map(BrowserKind kind, const vantle::BrowserPolicy& flags) {
  PolicyMap map;
  if (kind == BrowserKind::kFirefox) {
    if (flags.block_private) map["DisablePrivateBrowsing"] = flag(true);
    if (flags.safe_search) map["SearchEngines"] = nested({{"PreventInstalls", flag(true)}});
    if (flags.disable_browser_dns)
      map["DNSOverHTTPS"] = nested({{"Enabled", flag(false)}, {"Locked", flag(true)}});
    return map;
  }
  if (flags.block_private) {
    map[kind == BrowserKind::kEdge ? "InPrivateModeAvailability" : "IncognitoModeAvailability"] = dword(1);
    map["BrowserGuestModeEnabled"] = flag(false);
    if (kind == BrowserKind::kBrave) map["TorDisabled"] = flag(true);
  }
  if (flags.safe_search) {
    map["ForceGoogleSafeSearch"] = flag(true);
    map["ForceYouTubeRestrict"] = dword(2);
    if (kind == BrowserKind::kEdge) {
      map["ForceBingSafeSearch"] = dword(2);
    } else {
      map["SafeSitesFilterBehavior"] = dword(1);
    }
  }
  if (flags.disable_browser_dns) map["DnsOverHttpsMode"] = text("off");
  return map;
}

std::vector<PolicyEntry> flatten_policy_map(const std::string& key, const PolicyMap& map) {
  std::vector<PolicyEntry> out;
  for (const auto& [name, value] : map) {
    if (const bool* b = std::get_if<bool>(&value.value)) {
      out.push_back({key, name, uint32_t{*b ? 1u : 0u}});
    } else if (const uint32_t* d = std::get_if<uint32_t>(&value.value)) {
      out.push_back({key, name, *d});
    } else if (const std::string* t = std::get_if<std::string>(&value.value)) {
      out.push_back({key, name, *t});
    } else if (const auto* sub = std::get_if<std::shared_ptr<const PolicyMap>>(&value.value); sub && *sub) {
      std::vector<PolicyEntry> inner = flatten_policy_map(key + "\\" + name, **sub);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

std::string browser_policies_text(const std::vector<PolicyEntry>& entries) {
  std::vector<RegEntry> file;
  for (const PolicyEntry& e : entries) {
    RegEntry r{e.key, e.name, std::nullopt, std::nullopt};
    if (const uint32_t* d = std::get_if<uint32_t>(&e.value)) {
      r.dword = *d;
    } else {
      r.sz = std::get<std::string>(e.value);
    }
    file.push_back(std::move(r));
  }
  return json::to_pretty_text(file);
}

base::Result<std::vector<PolicyEntry>> read_browser_policies(std::string_view text) {
  SELK_ASSIGN_OR_RETURN(std::vector<RegEntry> file,
                        json::from_text<std::vector<RegEntry>>(text, json::kLineReading));
  std::vector<PolicyEntry> entries;
  for (RegEntry& r : file) {
    PolicyEntry e{std::move(r.key), std::move(r.name), RegValue{}};
    if (r.dword) {
      e.value = *r.dword;
    } else {
      e.value = r.sz.value_or("");
    }
    auto known = known_values().find({e.key, e.name});
    if (known == known_values().end() || known->second != std::holds_alternative<uint32_t>(e.value)) {
      return base::Error("not a browser policy value of the guardian: " + e.key + " " + e.name);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

BrowserPolicies::BrowserPolicies(const SystemTools& tools, std::string state_dir,
                                 std::vector<std::string> program_files_roots)
    : tools_(tools), state_dir_(std::move(state_dir)), roots_(std::move(program_files_roots)) {
  const std::string path = base::join_path(state_dir_, std::string(kFile));
  if (!base::path_exists(path)) return;
  base::Result<std::string> text = base::read_file(path);
  if (!text.ok()) return;
  base::Result<std::vector<PolicyEntry>> read = read_browser_policies(*text);
  if (read.ok()) {
    written_ = std::move(read).value();
  } else {
    (void)base::rename_aside(path, "corrupt");
  }
}

void BrowserPolicies::save() {
  (void)base::write_file_atomically(base::join_path(state_dir_, std::string(kFile)),
                                    browser_policies_text(written_), {.private_file = true});
}

void BrowserPolicies::remove_all() {
  const std::vector<PolicyEntry> taken = std::exchange(written_, {});
  for (const PolicyEntry& e : taken) (void)tools_.run_system_tool("reg.exe", reg_delete_value_args(e));
  save();
}

bool BrowserPolicies::exists_in_program_files(std::string_view relative) const {
  if (relative.empty()) return false;
  for (const std::string& root : roots_) {
    std::string path = root;
    size_t start = 0;
    for (size_t i = 0; i <= relative.size(); ++i) {
      if (i == relative.size() || relative[i] == '\\') {
        if (i > start) path = base::join_path(path, std::string(relative.substr(start, i - start)));
        start = i + 1;
      }
    }
    if (base::path_exists(path)) return true;
  }
  return false;
}

void BrowserPolicies::apply(const vantle::BrowserPolicy& flags, std::vector<AppliedItem>& items) {
  std::vector<PolicyEntry> desired;
  for (const ManagedBrowser& b : kManagedBrowsers) {
    PolicyMap map = browser_policy_map(b.kind, flags);
    if (map.empty()) continue;
    std::vector<PolicyEntry> values = flatten_policy_map(top_key(b), map);
    desired.insert(desired.end(), values.begin(), values.end());
  }
  std::set<std::pair<std::string, std::string>> wanted;
  for (const PolicyEntry& e : desired) wanted.insert({e.key, e.name});
  for (const PolicyEntry& e : written_) {
    if (!wanted.contains({e.key, e.name})) (void)tools_.run_system_tool("reg.exe", reg_delete_value_args(e));
  }
  std::vector<std::string> errors;
  for (const PolicyEntry& e : desired) {
    base::Result<std::string> done = tools_.run_system_tool("reg.exe", reg_add_args(e));
    if (!done.ok()) errors.push_back(done.error().message());
  }
  // Listed even when their write failed, so that the repair writes them again.
  written_ = std::move(desired);
  save();

  if (!written_.empty()) {
    for (const ManagedBrowser& b : kManagedBrowsers) {
      if (!exists_in_program_files(b.install_folder)) continue;
      items.push_back(
          {item_id(b.display_name), errors.empty() ? Applied::kOn : Applied::kFailed, "HKLM policy"});
    }
  }
  if (!errors.empty()) {
    std::string joined;
    for (const std::string& e : errors) joined += (joined.empty() ? "" : "; ") + e;
    items.push_back({"browser.policies", Applied::kFailed, joined});
  } else if (!written_.empty()) {
    items.push_back({"browser.policies", Applied::kOn,
                     std::to_string(written_.size()) + " values under HKLM\\SOFTWARE\\Policies" +
                         (tools_.runner().dry_run() ? " (dry run)" : "")});
  } else {
    items.push_back({"browser.policies", Applied::kOff, ""});
  }

  std::string found;
  for (const UnmanagedBrowser& u : kUnmanagedBrowsers) {
    if (!exists_in_program_files(u.install_folder)) continue;
    if (!found.empty()) found += ", ";
    found += u.display_name;
  }
  if (!found.empty()) {
    items.push_back(
        {"browser.unmanaged", flags.block_unmanaged_browsers ? Applied::kNeedsSetup : Applied::kOff,
         "No managed policies for: " + found + ". Remove them or block them in Selk's app rules."});
  }
}

}  // namespace selk::guardian
