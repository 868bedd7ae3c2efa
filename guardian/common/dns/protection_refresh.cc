#include "guardian/common/dns/protection_refresh.h"

#include "guardian/common/dns/upstreams.h"
#include "guardian/common/state/log.h"
#include "guardian/common/state/protection_report.h"

namespace selk::guardian {

void refresh_protection(GuardianState& state, int64_t now_ms) {
  for (TamperEvent& repair : state.platform->check_and_repair(dns_paused_policy(state.policy), now_ms)) {
    record_tamper(state, std::move(repair));
  }
  if (state.platform->take_report_outdated()) build_protection_report(state);
  const std::vector<base::net::IpAddress> originals = state.platform->original_dns();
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
  if (base::Status saved =
          dns::save_json_string_list(dns::upstreams_file(state.paths.state_dir), dns::address_texts(originals));
      !saved.ok()) {
    log_line("could not save upstreams.json: " + saved.error().message());
  }
}

}  // namespace selk::guardian
