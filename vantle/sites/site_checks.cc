#include "vantle/sites/site_checks.h"

#include "base/codec.h"
#include "base/unicode.h"
#include "domaindb/host.h"

namespace selk::vantle {

using domaindb::Category;
using domaindb::CategoryMask;
using domaindb::MatchSource;
using domaindb::SiteMatch;
namespace json = base::json;

namespace {

constexpr auto kBasisTexts = json::enumeration<MatchSource>({{MatchSource::Unknown, "unknown"},
                                                             {MatchSource::BlockList, "blocklist"},
                                                             {MatchSource::AllowList, "allowlist"},
                                                             {MatchSource::Database, "database"}});

std::string_view basis_text(MatchSource source) { return json::enum_text(kBasisTexts, source); }

json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

json::Value string_list(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const std::string& s : items) out.emplace_back(s);
  return json::Value(std::move(out));
}

}  // namespace

CategoryMask block_mask_of(const std::vector<std::string>& block_categories) {
  CategoryMask mask = 0;
  for (const std::string& entry : block_categories) {
    if (auto category = Category::from_slug(base::trim_white_space(entry))) mask |= category->bit();
  }
  return mask;
}

domaindb::SiteRuleSet build_site_rule_set(CategoryMask block_mask, CategoryMask quiet_mask,
                                          const std::vector<std::string>& block_domains,
                                          const std::vector<std::string>& allow_domains) {
  domaindb::SiteRuleSet set;
  for (const std::string& entry : block_domains) {
    if (auto host = domaindb::normalize_host_pattern(entry)) set.block_hosts.insert(std::move(*host));
  }
  for (const std::string& entry : allow_domains) {
    if (auto host = domaindb::normalize_host_pattern(entry)) set.allow_hosts.insert(std::move(*host));
  }
  set.block_mask = block_mask;
  set.quiet_mask = quiet_mask;
  return set;
}

std::optional<SiteMatch> match_site(SiteDbCache& cache, const SiteRules& rules, std::string_view address) {
  if (!rules.enabled) return std::nullopt;
  std::shared_ptr<const domaindb::DomainDb> db = load_domain_database(cache, rules);
  if (!db && rules.block_domains.empty() && rules.allow_domains.empty()) return std::nullopt;
  const domaindb::SiteRuleSet set =
      build_site_rule_set(block_mask_of(rules.block_categories), 0, rules.block_domains, rules.allow_domains);
  return domaindb::lookup_host(set, db.get(), address);
}

std::optional<std::string> site_match_label(const SiteMatch& match) {
  std::optional<std::string_view> base = match.reason_slug();
  if (!base) return std::nullopt;
  if (match.action == domaindb::SiteAction::kBlock) return "blocked:" + std::string(*base);
  return std::string(*base);
}

json::Value site_match_json(const SiteMatch& match) {
  json::Value out = json::Value::object();
  out["action"] = domaindb::site_action_text(match.action);
  out["basis"] = basis_text(match.source);
  out["categories"] = domaindb::mask_slug_text(match.categories);
  out["category"] = match.category ? json::Value(match.category->slug()) : json::Value();
  out["host"] = match.host;
  out["label"] = text_or_null(site_match_label(match));
  out["matched"] = text_or_null(match.matched);
  out["path"] = text_or_null(match.path);
  return out;
}

json::Value sites_check_result(SiteDbCache& cache, const SiteRules& rules, std::string_view address) {
  std::optional<SiteMatch> match = match_site(cache, rules, address);
  return match ? site_match_json(*match) : json::Value();
}

json::Value site_database_status(SiteDbCache& cache, const SiteRules& rules) {
  std::shared_ptr<const domaindb::DomainDb> db = load_domain_database(cache, rules);
  const std::optional<std::string> error = cache.last_error();
  std::vector<std::string> rejected = collect_rejected_entries(rules.block_domains);
  for (std::string& entry : collect_rejected_entries(rules.allow_domains))
    rejected.push_back(std::move(entry));
  const bool key_pinned = rules.db_public_key && !base::trim_white_space(*rules.db_public_key).empty();

  json::Value out = json::Value::object();
  out["allow_domains"] = rules.allow_domains.size();
  out["block_categories"] = string_list(rules.block_categories);
  out["block_domains"] = rules.block_domains.size();
  out["built_at"] = db ? json::Value(db->header().built_at) : json::Value();
  out["domains"] = db ? json::Value(db->len()) : json::Value();
  out["enabled"] = rules.enabled;
  out["error"] = text_or_null(error);
  out["key_pinned"] = key_pinned;
  out["loaded"] = db != nullptr;
  out["path"] = site_database_path(cache, rules);
  out["rejected_entries"] = string_list(rejected);
  out["signed"] = db ? json::Value(db->verified()) : json::Value();
  out["tier"] = db ? json::Value(db->header().tier) : json::Value();
  return out;
}

std::vector<std::string> collect_rejected_entries(const std::vector<std::string>& entries) {
  std::vector<std::string> rejected;
  for (const std::string& entry : entries) {
    if (!domaindb::normalize_host_pattern(entry)) rejected.push_back(entry);
  }
  return rejected;
}

}  // namespace selk::vantle
