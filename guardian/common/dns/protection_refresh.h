// The guardian's 30-second duty: have the platform re-check and repair the protections, then take
// the resolver's upstreams afresh from the adapters' DNS servers and remember those servers in
// upstreams.json, because both answer the same outside change (someone altering the adapters'
// DNS settings).
//
// DNS filtering is paused in this build: the check runs against `dns_paused_policy` of the policy in
// force, as the protection report applied it.
//
// Thread: the ticker, with the guardian state's lock held; the platform's checks, repairs and
// original servers are taken with it let go, under the state's ProtectionWork lock, and the policy
// in force having changed meanwhile rebuilds the report as an outdating repair does. The upstream
// cell's write lock is taken after the state lock, only for the compare-and-replace, so resolver
// threads (which take only the cell's read lock) are held up only when the list really changed.
#pragma once

#include <cstdint>

#include "guardian/common/state/guardian_state.h"

namespace selk::guardian {

// In order: every repair check_and_repair reports is recorded as a tamper event; the protection
// report is rebuilt when the platform says the repairs outdated it; when the platform
// reports original DNS servers, a resolver that runs gets the upstream list built from them if its
// plain list differs (logged "upstream resolvers: [{address:53}, ...]"), and upstreams.json is
// written with those servers on every call, a resolver or not (a failure logged "could not save
// upstreams.json: {error}"). No servers reported: neither the upstreams nor the file change.
void refresh_protection(GuardianState& state, int64_t now_ms);

}  // namespace selk::guardian
