// The built-in pact rules through which a blocked site becomes an ordinary deny verdict.
//
// The monitor passes the label of a site match (site_checks.h) as its observation's category; for a
// block it is "blocked:" and the reason slug. Each built-in rule denies exactly one such label, and
// since the pact compares categories exactly, a rule fires only on a blocking match. Rule ids carry
// the reserved prefix "site:". Pure functions; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "engine/pact.h"

namespace selk::vantle {

inline constexpr std::string_view kSiteRulePrefix = "site:";

// 23 deny rules: one per category in id order ("site:adult" denies "blocked:adult", noted "a site
// listed as adult"), then "site:blocklist" denying "blocked:blocklist", noted "a site on the block
// list".
std::vector<engine::PactRule> builtin_site_reasons();

// `pact` with every rule whose id begins "site:" removed and the built-in rules appended, as the
// runtime builds its engine.
engine::Pact with_builtin_site_rules(engine::Pact pact);

}  // namespace selk::vantle
