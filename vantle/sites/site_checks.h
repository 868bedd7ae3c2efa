// The person's site rules (the `sites` section of the settings) applied to an address, and the
// answers of the `sites_check` and `sites_status` commands.
//
// `match_site` is asked by the monitor loop on every tick and by `sites_check`: the lists and the
// open database decide as domaindb/site_lookup.h describes; the rule set is built afresh from the
// settings on every call. List entries that cannot be normalised are skipped (and reported by the
// status), category slugs that name no category are skipped silently.
//
// Any thread may call these; the cache serialises its own loading (site_db_cache.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domaindb/site_lookup.h"
#include "vantle/config/vantle_config.h"
#include "vantle/sites/site_db_cache.h"

namespace selk::vantle {

// The bits of the categories named in `block_categories`: each entry trimmed of Unicode white space
// and compared exactly with the slugs; others ignored.
domaindb::CategoryMask block_mask_of(const std::vector<std::string>& block_categories);

// The rule set of the given masks and of every list entry that normalises as a host pattern.
domaindb::SiteRuleSet build_site_rule_set(domaindb::CategoryMask block_mask,
                                          domaindb::CategoryMask quiet_mask,
                                          const std::vector<std::string>& block_domains,
                                          const std::vector<std::string>& allow_domains);

// What the site rules say of `address`. Nothing when `enabled` is false, or when no database is
// open and both lists are empty (counted before normalisation).
std::optional<domaindb::SiteMatch> match_site(SiteDbCache& cache, const SiteRules& rules,
                                              std::string_view address);

// The label a match gives the monitor's observation: "blocked:" and the reason slug for a block,
// the reason slug alone otherwise, nothing when there is no reason (allow-list hits, unknown hosts).
std::optional<std::string> site_match_label(const domaindb::SiteMatch& match);

// {action, basis, categories, category, host, label, matched, path}.
base::json::Value site_match_json(const domaindb::SiteMatch& match);

// The body of `sites_check`: the match's JSON, or null.
base::json::Value sites_check_result(SiteDbCache& cache, const SiteRules& rules, std::string_view address);

// The body of `sites_status`, after a fresh load. `signed` is true only when the open database's
// signature was checked against the pinned key and holds; an unchecked trailer does not count.
base::json::Value site_database_status(SiteDbCache& cache, const SiteRules& rules);

// The entries, in order and exactly as written, that do not normalise as host patterns.
std::vector<std::string> collect_rejected_entries(const std::vector<std::string>& entries);

}  // namespace selk::vantle
