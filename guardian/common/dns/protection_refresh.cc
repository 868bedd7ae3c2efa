#include "guardian/common/dns/protection_refresh.h"

#include <memory>
#include <mutex>
#include <vector>

#include "guardian/common/dns/upstreams.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"

namespace selk::guardian {

void refresh_protection(GuardianState& state, int64_t now_ms) {
  const vantle::ProtectionPolicy checked = dns_paused_policy(state.policy);
  Platform& platform = *state.platform;
  std::shared_ptr<ProtectionWork> work = state.protection_work;
  std::vector<TamperEvent> repairs;
  bool outdated = false;
  std::vector<base::net::IpAddress> originals;
  // The checks and repairs run tools; they need the policy only.
  state.run_unlocked([&] {
    std::lock_guard<std::mutex> hold(work->mu);
    repairs = platform.check_and_repair(checked, now_ms);
    outdated = platform.take_report_outdated();
    originals = platform.original_dns();
  });
  for (TamperEvent& repair : repairs) record_tamper(state, std::move(repair));
  // A policy put in force meanwhile may have been applied before the repair, which then undid
  // part of it: apply it again.
  if (outdated || dns_paused_policy(state.policy) != checked) build_protection_report(state);
  if (originals.empty()) return;
  if (state.resolver_running && state.resolver) {
    dns::Upstreams fresh = dns::build_upstreams(originals);
    const std::string listed = dns::bracketed_addresses(fresh.plain);
    const bool changed = state.resolver->upstreams->update([&fresh](dns::Upstreams& current) {
      if (current.plain == fresh.plain) return false;
      current = std::move(fresh);
      return true;
    });
    if (changed) log_line("upstream resolvers: " + listed);
  }
  if (base::Status saved = dns::save_json_string_list(dns::upstreams_file(state.paths.state_dir),
                                                      dns::address_texts(originals));
      !saved.ok()) {
    log_line("could not save upstreams.json: " + saved.error().message());
  }
}

}  // namespace selk::guardian
