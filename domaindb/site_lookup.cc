#include "domaindb/site_lookup.h"

#include "domaindb/host.h"

namespace selk::domaindb {

SiteMatch lookup_host(const SiteRuleSet& rules, const DomainDb* db, std::string_view address) {
  SiteMatch answer;
  std::optional<UrlParts> url = normalize_url(address);
  if (!url) {
    answer.host = std::string(address);
    return answer;
  }
  answer.host = url->host;

  std::string_view suffix = answer.host;
  for (;;) {
    const bool blocked = rules.block_hosts.find(suffix) != rules.block_hosts.end();
    if (blocked || rules.allow_hosts.find(suffix) != rules.allow_hosts.end()) {
      answer.action = blocked ? SiteAction::kBlock : SiteAction::kAllow;
      answer.source = blocked ? MatchSource::BlockList : MatchSource::AllowList;
      answer.matched = std::string(suffix);
      return answer;
    }
    size_t dot = suffix.find('.');
    if (dot == std::string_view::npos) break;
    suffix.remove_prefix(dot + 1);
  }

  std::optional<DbMatch> held = db != nullptr ? db->lookup(address) : std::nullopt;
  if (!held) return answer;
  answer.source = MatchSource::Database;
  answer.matched = std::move(held->domain);
  answer.path = std::move(held->path);
  answer.categories = held->categories;
  if (auto blocked = first_category(held->categories & rules.block_mask)) {
    answer.action = SiteAction::kBlock;
    answer.category = blocked;
  } else if (auto quiet = first_category(held->categories & rules.quiet_mask)) {
    answer.action = SiteAction::kBlockQuietly;
    answer.category = quiet;
  } else {
    answer.category = first_category(held->categories);
  }
  return answer;
}

}  // namespace selk::domaindb
