#include "domaindb/site_lookup.h"

#include <gtest/gtest.h>

#include "domaindb/db_writer.h"
#include "domaindb/tool/domain_list.h"

namespace selk::domaindb {
namespace {

const CategoryMask kAdult = Category(Category::kAdult).bit();
const CategoryMask kSocial = Category(Category::kSocial).bit();
const CategoryMask kGames = Category(Category::kGames).bit();

std::shared_ptr<const DomainDb> test_db() {
  DbBuilder builder;
  EXPECT_TRUE(read_domain_list("both.test adult,social\nfun.test games\nempty.test -\n", builder).ok());
  auto image = builder.build(DbMeta{});
  EXPECT_TRUE(image.ok());
  auto db = DomainDb::from_bytes(SharedBytes::of(std::move(*image)), std::nullopt);
  EXPECT_TRUE(db.ok());
  return *db;
}

SiteRuleSet rules(std::initializer_list<const char*> block, std::initializer_list<const char*> allow,
                  CategoryMask block_mask = 0, CategoryMask quiet_mask = 0) {
  SiteRuleSet set;
  for (const char* h : block) set.block_hosts.insert(h);
  for (const char* h : allow) set.allow_hosts.insert(h);
  set.block_mask = block_mask;
  set.quiet_mask = quiet_mask;
  return set;
}

SiteMatch match(std::string host, std::optional<std::string> matched, CategoryMask categories,
                SiteAction action, MatchSource source, std::optional<Category> category) {
  return SiteMatch{std::move(host), std::move(matched), std::nullopt, categories, action, source, category};
}

TEST(LookupHost, ListsThenDatabase) {
  const auto db = test_db();
  struct Case {
    const char* name;
    SiteRuleSet rules;
    const char* address;
    SiteMatch want;
  } const cases[] = {
      {"allow on a subdomain beats block on its parent", rules({"example.com"}, {"ok.example.com"}),
       "https://a.ok.example.com/x",
       match("a.ok.example.com", "ok.example.com", 0, SiteAction::kAllow, MatchSource::AllowList,
             std::nullopt)},
      {"the parent itself stays blocked", rules({"example.com"}, {"ok.example.com"}), "example.com",
       match("example.com", "example.com", 0, SiteAction::kBlock, MatchSource::BlockList, std::nullopt)},
      {"another subdomain stays blocked", rules({"example.com"}, {"ok.example.com"}), "other.example.com",
       match("other.example.com", "example.com", 0, SiteAction::kBlock, MatchSource::BlockList,
             std::nullopt)},
      {"one entry in both lists blocks", rules({"example.com"}, {"example.com"}), "example.com",
       match("example.com", "example.com", 0, SiteAction::kBlock, MatchSource::BlockList, std::nullopt)},
      {"a list hit wins over the database", rules({}, {"both.test"}, kAdult), "both.test",
       match("both.test", "both.test", 0, SiteAction::kAllow, MatchSource::AllowList, std::nullopt)},
      {"blocked for the lowest shared category", rules({}, {}, kAdult | kSocial), "www.both.test",
       match("both.test", "both.test", kAdult | kSocial, SiteAction::kBlock, MatchSource::Database,
             Category::kAdult)},
      {"blocked for social alone", rules({}, {}, kSocial), "both.test",
       match("both.test", "both.test", kAdult | kSocial, SiteAction::kBlock, MatchSource::Database,
             Category::kSocial)},
      {"allowed with the first held category", rules({}, {}), "both.test",
       match("both.test", "both.test", kAdult | kSocial, SiteAction::kAllow, MatchSource::Database,
             Category::kAdult)},
      {"blocked quietly", rules({}, {}, kAdult, kGames), "fun.test",
       match("fun.test", "fun.test", kGames, SiteAction::kBlockQuietly, MatchSource::Database,
             Category::kGames)},
      {"block beats quiet", rules({}, {}, kSocial, kAdult), "both.test",
       match("both.test", "both.test", kAdult | kSocial, SiteAction::kBlock, MatchSource::Database,
             Category::kSocial)},
      {"held without categories", rules({}, {}, kAdult), "empty.test",
       match("empty.test", "empty.test", 0, SiteAction::kAllow, MatchSource::Database, std::nullopt)},
      {"not held", rules({}, {}, kAdult), "WWW.Nowhere.test",
       match("nowhere.test", std::nullopt, 0, SiteAction::kAllow, MatchSource::Unknown, std::nullopt)},
      {"no usable host keeps the address", rules({"example.com"}, {}, kAdult), " [::1]:8080/x ",
       match(" [::1]:8080/x ", std::nullopt, 0, SiteAction::kAllow, MatchSource::Unknown, std::nullopt)},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup_host(c.rules, db.get(), c.address), c.want) << c.name;
}

TEST(LookupHost, WithoutADatabaseOnlyTheListsDecide) {
  EXPECT_EQ(lookup_host(rules({"both.test"}, {}), nullptr, "both.test").source, MatchSource::BlockList);
  EXPECT_EQ(lookup_host(rules({}, {}, kAdult), nullptr, "both.test"),
            match("both.test", std::nullopt, 0, SiteAction::kAllow, MatchSource::Unknown, std::nullopt));
}

TEST(LookupHost, PathOfTheChosenRow) {
  DbBuilder builder;
  ASSERT_TRUE(read_domain_list("tube.test/watch adult\n", builder).ok());
  auto db = DomainDb::from_bytes(SharedBytes::of(*builder.build(DbMeta{})), std::nullopt);
  ASSERT_TRUE(db.ok());
  SiteMatch got = lookup_host(rules({}, {}, kAdult), db->get(), "tube.test/watch/1");
  EXPECT_EQ(got.path, "watch");
  EXPECT_EQ(got.action, SiteAction::kBlock);
  EXPECT_EQ(site_action_text(got.action), "block");
  EXPECT_EQ(site_action_text(SiteAction::kBlockQuietly), "block_quietly");
}

}  // namespace
}  // namespace selk::domaindb
