// The protection report's part that the start-up needs now: the policy with DNS filtering paused,
// the domain database loaded once per run (the device file selk-domains.sdb in the state folder, or
// the built-in curated rules), and the resolver's filter settings refreshed from the paused policy.
//
// DNS filtering is paused in this build: the filter is built from `dns_paused_policy` of the policy
// in force, so its `enabled` stays off and the resolver forwards every query, whatever the policy
// asks; the lists, categories and database are filled all the same so that turning the pause off
// changes one flag.
//
// Thread: the caller has exclusive access to the state (it holds the state lock, or the state is
// not yet shared). The filter is replaced under its own write lock.
#pragma once

#include <memory>
#include <string>

#include "guardian/common/dns/resolver.h"
#include "guardian/common/state/guardian_state.h"
#include "vantle/config/protection_policy.h"

namespace selk::guardian {

inline constexpr std::string_view kDomainDbFile = "selk-domains.sdb";
inline constexpr std::string_view kDeviceFileLabel = "device file";
inline constexpr std::string_view kCuratedLabel = "curated rules";
inline constexpr std::string_view kListsOnlyLabel = "lists only";

// A copy of `policy` with `dns.enabled` and `browsers.disable_browser_dns` off; nothing else
// changed. Pure.
vantle::ProtectionPolicy dns_paused_policy(const vantle::ProtectionPolicy& policy);

// The filter settings for the (already paused) policy `p`: the block mask from the category slugs
// of `dns.block_categories` (exact slugs; other texts ignored) plus `circumvention` when
// `block_encrypted_dns` is on; the second mask `popup_ads` alone; the block and allow host sets
// from the lists through normalize_host_pattern (entries that do not normalise dropped); the
// database and its label; the three flags from `p.dns`. Pure.
dns::ResolverFilter resolver_filter_for(const vantle::ProtectionPolicy& p,
                                        std::shared_ptr<const domaindb::DomainDb> database,
                                        std::string label);

// While `state.domain_db` is empty: opens selk-domains.sdb in the state folder (memory-mapped, a
// signature trailer accepted unverified) as the "device file", else builds the curated rules as
// "curated rules". A device file that exists but cannot be used is logged as
// "selk-domains.sdb unusable ({reason}); using the curated rules"; a missing one is not logged.
// When the curated rules fail too: "no domain database at all: {error}" and `domain_db` stays
// empty, so the next call tries again. Never fails.
void load_domain_db(GuardianState& state);

// Loads the domain database and refreshes the resolver's filter (when the state holds the
// resolver's cells) from the paused policy in force. The report's items and the needs follow
// once their platform exists.
void build_protection_report(GuardianState& state);

}  // namespace selk::guardian
