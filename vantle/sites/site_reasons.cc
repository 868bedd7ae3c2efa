#include "vantle/sites/site_reasons.h"

#include <algorithm>
#include <string>

#include "domaindb/taxonomy.h"

namespace selk::vantle {
namespace {

engine::PactRule deny_rule(std::string_view slug, std::string note) {
  engine::PactRule rule;
  rule.id = std::string(kSiteRulePrefix) + std::string(slug);
  rule.disposition = engine::Disposition::kDeny;
  rule.matcher.categories = std::vector<std::string>{"blocked:" + std::string(slug)};
  rule.note = std::move(note);
  return rule;
}

}  // namespace

std::vector<engine::PactRule> builtin_site_reasons() {
  std::vector<engine::PactRule> rules;
  rules.reserve(domaindb::kCategoryCount + 1);
  for (domaindb::Category c : domaindb::Category::ALL)
    rules.push_back(deny_rule(c.slug(), domaindb::category_phrase(c)));
  rules.push_back(deny_rule(domaindb::kBlocklistSlug, std::string(domaindb::kBlocklistPhrase)));
  return rules;
}

engine::Pact with_builtin_site_rules(engine::Pact pact) {
  std::erase_if(pact.rules, [](const engine::PactRule& r) { return r.id.rfind(kSiteRulePrefix, 0) == 0; });
  for (engine::PactRule& rule : builtin_site_reasons()) pact.rules.push_back(std::move(rule));
  return pact;
}

}  // namespace selk::vantle
