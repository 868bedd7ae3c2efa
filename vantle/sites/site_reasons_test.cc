#include "vantle/sites/site_reasons.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "domaindb/db_writer.h"
#include "domaindb/tool/domain_list.h"
#include "vantle/sites/site_checks.h"

namespace selk::vantle {
namespace {

TEST(BuiltinSiteReasons, OneDenyRulePerReason) {
  const std::vector<engine::PactRule> rules = builtin_site_reasons();
  ASSERT_EQ(rules.size(), 23u);
  engine::PactRule adult;
  adult.id = "site:adult";
  adult.disposition = engine::Disposition::kDeny;
  adult.matcher.categories = std::vector<std::string>{"blocked:adult"};
  adult.note = "a site listed as adult";
  EXPECT_EQ(rules.front(), adult);
  EXPECT_EQ(rules[21].id, "site:sex_education");
  EXPECT_EQ(rules[21].matcher.categories, std::vector<std::string>{"blocked:sex_education"});
  EXPECT_EQ(rules[21].note, "a site listed as sex education");
  EXPECT_EQ(rules.back().id, "site:blocklist");
  EXPECT_EQ(rules.back().matcher.categories, std::vector<std::string>{"blocked:blocklist"});
  EXPECT_EQ(rules.back().note, "a site on the block list");
  for (const engine::PactRule& r : rules) {
    EXPECT_EQ(r.disposition, engine::Disposition::kDeny) << r.id;
    EXPECT_FALSE(r.matcher.apps || r.matcher.url_contains || r.matcher.title_contains) << r.id;
  }
}

TEST(BuiltinSiteReasons, ReplaceThePactsSiteRules) {
  engine::Pact pact;
  engine::PactRule own;
  own.id = "r0";
  own.matcher.categories = std::vector<std::string>{"news"};
  engine::PactRule stale = own;
  stale.id = "site:adult";
  stale.disposition = engine::Disposition::kAllow;
  pact.rules = {stale, own, stale};
  const engine::Pact built = with_builtin_site_rules(pact);
  ASSERT_EQ(built.rules.size(), 24u);
  EXPECT_EQ(built.rules.front(), own);
  EXPECT_EQ(built.rules[1].id, "site:adult");
  EXPECT_EQ(built.rules[1].disposition, engine::Disposition::kDeny);
}

// From the site rules to a deny decision: the label of a blocking match is the observation's
// category, and exactly one built-in rule denies it.
TEST(BuiltinSiteReasons, BlockedSitesAreDeniedThroughThePact) {
  base::testing::TempDir dir;
  domaindb::DbBuilder builder;
  ASSERT_TRUE(domaindb::read_domain_list("adult.test adult\nnews.test news\n", builder).ok());
  std::vector<uint8_t> image = *builder.build(domaindb::DbMeta{});
  ASSERT_TRUE(base::write_file_atomically(base::join_path(dir.path(), "selk-domains.sdb"),
                                          std::string(image.begin(), image.end()))
                  .ok());
  base::FakeClock clock;
  SiteDbCache cache(dir.path(), clock);
  SiteRules rules;
  rules.block_domains = {"mine.test"};
  const engine::Pact pact = with_builtin_site_rules(engine::Pact{});

  struct Case {
    const char* address;
    std::optional<std::string> label;
    std::optional<std::string> deciding;
  } const cases[] = {
      {"www.adult.test/x", "blocked:adult", "site:adult"},
      {"mine.test", "blocked:blocklist", "site:blocklist"},
      {"news.test", "news", std::nullopt},
      {"other.test", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<domaindb::SiteMatch> match = match_site(cache, rules, c.address);
    ASSERT_TRUE(match) << c.address;
    std::optional<std::string> label = site_match_label(*match);
    EXPECT_EQ(label, c.label) << c.address;
    engine::EvalInput input;
    input.category = label;
    const engine::PolicyDecision decision = engine::evaluate_policy(pact, input);
    if (c.deciding) {
      EXPECT_EQ(decision.disposition, engine::Disposition::kDeny) << c.address;
      ASSERT_TRUE(decision.deciding_rule) << c.address;
      EXPECT_EQ(decision.deciding_rule->id, *c.deciding);
      EXPECT_EQ(decision.matched_rule_ids, std::vector<std::string>{*c.deciding});
    } else {
      EXPECT_EQ(decision.disposition, std::nullopt) << c.address;
    }
  }
}

}  // namespace
}  // namespace selk::vantle
