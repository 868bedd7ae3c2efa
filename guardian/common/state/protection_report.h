// The protection report: the guardian's account, item by item, of which protections are in force,
// built from the policy in force whenever it or the facts behind it change; the needs derived from
// it (what the person still has to do); and the guardian's status record.
//
// DNS filtering is paused in this build: the report is built from `dns_paused_policy` of the
// policy in force, so the resolver's filter has `enabled` off and forwards every query whatever
// the policy asks, and every DNS item that is therefore off says "paused for now: Selk's screen
// judge is the defence" while the person's own policy asks for DNS filtering. The lists,
// categories and database are filled all the same, so that ending the pause changes one flag.
//
// Thread: the caller has exclusive access to the state (it holds the state lock, or the state is
// not yet shared). build_protection_report lets go of the state lock while the platform applies
// the policy (under the state's ProtectionWork lock, taken with the state lock let go), so the
// state may have changed when it returns. The resolver's filter is replaced under its own write
// lock, taken after the state lock, never before.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "guardian/common/dns/resolver.h"
#include "guardian/common/state/guardian_state.h"
#include "vantle/config/protection_policy.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

inline constexpr std::string_view kDomainDbFile = "selk-domains.sdb";
inline constexpr std::string_view kDeviceFileLabel = "device file";
inline constexpr std::string_view kCuratedLabel = "curated rules";
inline constexpr std::string_view kListsOnlyLabel = "lists only";
inline constexpr std::string_view kDnsPausedDetail = "paused for now: Selk's screen judge is the defence";

// A copy of `policy` with `dns.enabled` and `browsers.disable_browser_dns` off; nothing else
// changed. Pure.
vantle::ProtectionPolicy dns_paused_policy(const vantle::ProtectionPolicy& policy);

// While `state.domain_db` is empty: opens selk-domains.sdb in the state folder (memory-mapped, a
// signature trailer accepted unverified) as the "device file", else builds the curated rules as
// "curated rules". A device file that exists but cannot be used is logged as
// "selk-domains.sdb unusable ({reason}); using the curated rules"; a missing one is not logged.
// When the curated rules fail too: "no domain database at all: {error}" and `domain_db` stays
// empty, so the next call tries again. Never fails.
void load_domain_db(GuardianState& state);

// Builds the report from the paused policy P and replaces `state.report` and the needs. The
// platform applies P first, with the state lock let go; when the policy in force changed
// meanwhile, it applies the new P again, and when a later application's report is already in,
// this one is dropped (the system holds the later one). Then:
//   1. loads the domain database (load_domain_db);
//   2. when the state holds the resolver's cells, replaces its filter with
//      dns::resolver_filter_from_policy of P's DNS filter, the database and its label ("lists
//      only" without one); a poisoned filter lock leaves the old filter;
//   3. the items, in order: "dns.resolver" (off while P's DNS filter is off; on with "categories
//      from the {label}" when the resolver listens; else failed, "the local resolver is not
//      listening on port 53"), the platform's items (apply_protection of P), "watchdog" (on,
//      "relaunch after {silence s} s of silence; shield after {n} attempts"), "fail_closed" (on or
//      off as `hold_when_blind`), "lockdown.admin_transfer" and, only while Lockdown is on and
//      bitlocker.key exists, "lockdown.bitlocker";
//   4. while the policy in force (not P) asks for DNS filtering, every item whose id begins with
//      "dns", whose state is off and whose detail is empty gets kDnsPausedDetail;
//   5. refresh_protection_needs.
// The report's version is P's. No failure: problems are items or log lines.
void build_protection_report(GuardianState& state);

// The need one item contributes: needs_setup its detail (or "Set up {id}" without one), failed
// "{id} is not working: {detail}" (also with an empty detail), nothing for the other states.
std::optional<std::string> report_item_hint(const vantle::AppliedItem& item);

// Rebuilds `state.needs` from `state.report`: each item's hint in report order, a text equal to
// the one right before it dropped (repeats that are not neighbours both stay).
void refresh_protection_needs(GuardianState& state);

// The guardian's status: present, "guardian 1.0.1 ({platform identity})", the version, no tier,
// the version and level of the policy in force, a copy of the needs.
vantle::ProtectorStatus status_reply(const GuardianState& state);

// The status as the compact JSON object of the status reply: keys present, kind, version, tier,
// policy_version, level, needs, in that order; `tier` null or its word. Cannot fail.
std::string serialize_protector_status(const vantle::ProtectorStatus& status);

}  // namespace selk::guardian
