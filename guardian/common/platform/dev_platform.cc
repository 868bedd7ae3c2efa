#include "guardian/common/platform/dev_platform.h"

#include "base/codec.h"
#include "base/files.h"
#include "base/path.h"
#include "guardian/common/state/log.h"

namespace selk::guardian {
namespace {

using vantle::Applied;
using vantle::AppliedItem;

void dry_run(const std::string& what) { log_line("dry-run: " + what); }

// The item of a step the policy asks for (`wanted`): never claimed; else off, as a step that has
// nothing to do.
AppliedItem not_applied(std::string id, bool wanted) {
  if (wanted) return AppliedItem{std::move(id), Applied::kUnsupported, std::string(kDevRunChangesNothing)};
  return AppliedItem{std::move(id), Applied::kOff, ""};
}

}  // namespace

DevPlatform::DevPlatform(std::string root, std::string user)
    : root_(std::move(root)), user_(std::move(user)) {}

std::string DevPlatform::identity() const { return "dev run under " + root_ + ", no privileged actions"; }

std::optional<ConsoleSession> DevPlatform::console_session() { return ConsoleSession{user_, 1}; }

base::Result<std::string> DevPlatform::launch_app(const ConsoleSession& session) {
  std::string what =
      "start selk-app as " + session.user + " in session " + std::to_string(session.session_id);
  dry_run(what);
  return what;
}

base::Status DevPlatform::launch_shield(const ConsoleSession& session, const std::string& text) {
  dry_run("cover the screen of session " + std::to_string(session.session_id) + " with the shield: " + text);
  shield_launched_ = true;
  return base::ok_status();
}

base::Status DevPlatform::stop_shield() {
  if (shield_launched_) dry_run("close the shield");
  shield_launched_ = false;
  return base::ok_status();
}

void DevPlatform::apply_protection(const vantle::ProtectionPolicy& p, std::vector<AppliedItem>& items) {
  items.push_back(not_applied("dns.system_settings", p.dns.enabled));
  items.push_back(not_applied("dns.block_other_resolvers", p.dns.enabled));
  items.push_back(not_applied("dns.block_encrypted", p.dns.enabled && p.dns.block_encrypted_dns));
  const vantle::BrowserPolicy& b = p.browsers;
  items.push_back(not_applied("browser.policies", b.block_private || b.safe_search || b.disable_browser_dns ||
                                                      b.block_unmanaged_browsers));
  // Steps that exist only while asked for (nothing was ever locked or registered to undo).
  if (p.hardening.block_uninstall) items.push_back(not_applied("hardening.block_uninstall", true));
  if (p.hardening.no_safe_boot) items.push_back(not_applied("hardening.no_safe_boot", true));
  if (p.hardening.no_add_user || p.hardening.no_config_date_time || p.hardening.no_config_vpn)
    items.push_back(not_applied("hardening.admin_settings", true));
  if (p.hardening.no_debugging) items.push_back(not_applied("hardening.no_debugging", true));
  if (!p.apps.blocked.empty() || p.apps.hold_new) items.push_back(not_applied("apps", true));
}

base::Status DevPlatform::uninstall() {
  dry_run("remove the guardian from the system");
  return base::ok_status();
}

base::Status DevPlatform::release_acls() {
  dry_run("give the guardian's folders and service their normal permissions back");
  return base::ok_status();
}

std::optional<base::Result<Facts>> dev_lockdown_facts(const std::string& root) {
  const std::string path = base::join_path(root, kDevLockdownFactsFile);
  base::Result<std::string> text = base::read_file(path, 64 * 1024);
  if (!text.ok()) {
    if (base::is_not_found(text.error())) return std::nullopt;
    return base::Result<Facts>(base::Error("lockdown facts: " + text.error().message()));
  }
  base::Result<Facts> facts = base::json::from_text<Facts>(*text);
  if (!facts.ok()) return base::Result<Facts>(base::Error("lockdown facts: " + facts.error().message()));
  return facts;
}

base::Result<Facts> DevPlatform::lockdown_facts() {
  if (std::optional<base::Result<Facts>> facts = dev_lockdown_facts(root_)) return *facts;
  return base::Error("nobody is signed in at the console");
}

}  // namespace selk::guardian
