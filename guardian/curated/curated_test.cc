#include "guardian/curated/curated.h"

#include <gtest/gtest.h>

#include <map>

#include "base/codec.h"
#include "domaindb/site_lookup.h"

namespace selk::guardian::curated {
namespace {

using domaindb::Category;
using domaindb::CategoryMask;

CategoryMask bits(std::initializer_list<Category::Value> values) {
  CategoryMask m = 0;
  for (auto v : values) m |= Category(v).bit();
  return m;
}

TEST(CuratedRulesTest, BuiltInTextHasItsGroupsAndCounts) {
  auto entries = parse_curated_rules(kCuratedRules);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  EXPECT_EQ(entries->size(), 76u);
  std::map<std::string_view, int> counts;
  for (const auto& e : *entries) {
    for (auto slug : domaindb::mask_slugs(e.categories)) ++counts[slug];
  }
  const std::map<std::string_view, int> expected = {
      {"mixed_adult", 64}, {"social", 20},  {"filehosting", 16}, {"chat", 9},  {"adult", 8},
      {"piracy", 7},       {"ai", 5},       {"forums", 4},       {"anime", 4}, {"video", 3},
      {"games", 3},        {"shopping", 1}, {"news", 1}};
  EXPECT_EQ(counts, expected);
}

TEST(CuratedRulesTest, BuiltInDatabaseOpensUnsignedAndAnswersSubdomains) {
  auto db = build_curated_db();
  ASSERT_TRUE(db.ok()) << db.error().message();
  const domaindb::DomainDb& d = **db;
  EXPECT_FALSE(d.is_signed());
  EXPECT_EQ(d.header().domains, 76u);
  EXPECT_EQ(d.len(), 76u);
  EXPECT_EQ(d.header().tier, "curated");
  EXPECT_EQ(d.header().format, 1u);
  EXPECT_EQ(d.header().path_rows, 0u);
  EXPECT_TRUE(d.header().built_at.empty());
  EXPECT_TRUE(d.header().sources.empty());
  ASSERT_EQ(d.header().categories.size(), 22u);
  EXPECT_EQ(d.header().categories[1], "mixed_adult");

  struct Case {
    std::string host;
    CategoryMask expected;
  };
  const Case cases[] = {
      {"old.reddit.com", bits({Category::kSocial, Category::kMixedAdult})},
      {"someone.tumblr.com", bits({Category::kSocial, Category::kMixedAdult})},
      {"cdn.discordapp.com", bits({Category::kChat, Category::kMixedAdult})},
      {"www.archiveofourown.org", bits({Category::kMixedAdult})},
      {"streamtape.com", bits({Category::kFilehosting, Category::kPiracy, Category::kMixedAdult})},
      {"nyaa.si", bits({Category::kPiracy, Category::kAnime})},
      {"sukebei.nyaa.si", bits({Category::kAdult})},
      {"example.xxx", bits({Category::kAdult})},
      {"a.b.erotica.hu", bits({Category::kAdult})},
      {"vimeo.com", bits({Category::kVideo})},
  };
  for (const Case& c : cases) {
    auto m = d.lookup(c.host);
    ASSERT_TRUE(m.has_value()) << c.host;
    EXPECT_EQ(m->categories, c.expected) << c.host;
  }
  EXPECT_FALSE(d.lookup("example.org").has_value());
  EXPECT_FALSE(d.lookup("hu").has_value());

  // Through the site lookup the resolver uses: the mixed entry blocks where mixed_adult is blocked.
  domaindb::SiteRuleSet rules;
  rules.block_mask = bits({Category::kMixedAdult});
  EXPECT_EQ(domaindb::lookup_host(rules, &d, "i.imgur.com").action, domaindb::SiteAction::kBlock);
  EXPECT_EQ(domaindb::lookup_host(rules, &d, "crunchyroll.com").action, domaindb::SiteAction::kAllow);
}

TEST(CuratedRulesTest, ImageLayout) {
  auto image = build_curated_image("a.example set news\nb.example mixed -\n");
  ASSERT_TRUE(image.ok()) << image.error().message();
  const auto& b = *image;
  ASSERT_GE(b.size(), 28u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "SELKDB01");
  uint32_t h = b[8] | (b[9] << 8) | (b[10] << 16) | (uint32_t(b[11]) << 24);
  std::string header(b.begin() + 12, b.begin() + 12 + h);
  EXPECT_EQ(
      header.rfind(
          R"({"format":1,"built_at":"","tier":"curated","domains":2,"path_rows":0,"categories":["adult",)",
          0),
      0u)
      << header;
  EXPECT_NE(header.find(R"("sex_education"],"sources":[]})"), std::string::npos) << header;
  uint64_t m = 0;
  for (int i = 0; i < 8; ++i) m |= uint64_t(b[12 + h + i]) << (8 * i);
  // The path-rows length closes the image: zero, and nothing after it.
  ASSERT_EQ(b.size(), 12 + h + 8 + m + 8);
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 8, b.end()), std::vector<uint8_t>(8, 0));
}

TEST(CuratedRulesTest, RuleWords) {
  struct Case {
    std::string text;
    std::vector<CuratedEntry> entries;
  };
  const Case cases[] = {
      {"x.example mixed -", {{"x.example", bits({Category::kMixedAdult})}}},
      {"x.example mixed", {{"x.example", bits({Category::kMixedAdult})}}},
      {"x.example mixed-users social,,chat note text",
       {{"x.example", bits({Category::kSocial, Category::kChat, Category::kMixedAdult})}}},
      {"x.example set  gambling , drugs", {{"x.example", bits({Category::kGambling})}}},
      {"X.Example. suffix adult", {{"x.example", bits({Category::kAdult})}}},
      {"www.x.example set news", {{"x.example", bits({Category::kNews})}}},
      {"x.example allow -\n  \n# note\r\ny.example set adult\r\n", {{"y.example", bits({Category::kAdult})}}},
  };
  for (const Case& c : cases) {
    auto e = parse_curated_rules(c.text);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.error().message();
    EXPECT_EQ(*e, c.entries) << c.text;
  }
  // An allow rule leaves no trace in the image.
  auto with = build_curated_image("# rules\nx.example allow -\ny.example set adult\n");
  auto without = build_curated_image("y.example set adult\n");
  ASSERT_TRUE(with.ok() && without.ok());
  EXPECT_EQ(*with, *without);
  // The first of a repeated domain is kept.
  auto twice = build_curated_db("y.example set adult\nY.example set news\n");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ((*twice)->len(), 1u);
  EXPECT_EQ((*twice)->lookup("y.example")->categories, bits({Category::kAdult}));
}

TEST(CuratedRulesTest, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"# a comment\n\nx.example\n", "curated line 3: expected `domain rule categories note`"},
      {"x.example mixed Social\n", "curated line 1: unknown category `Social`"},
      {"ok.example set adult\nx.example weird social\n", "curated line 2: unknown rule `weird`"},
      {"x.example weird Social\n", "curated line 1: unknown category `Social`"},
      {"bad..example set adult\n", "curated line 1: bad domain `bad..example`"},
      {"x.example set -\n", "curated line 1: `set` and `suffix` need categories"},
      {"\r\n# c\r\nxxx suffix\r\n", "curated line 3: `set` and `suffix` need categories"},
      {"x.example set blocklist\n", "curated line 1: unknown category `blocklist`"},
  };
  for (const Case& c : cases) {
    auto e = build_curated_db(c.text);
    ASSERT_FALSE(e.ok()) << c.text;
    EXPECT_EQ(e.error().message(), c.error);
  }
}

}  // namespace
}  // namespace selk::guardian::curated
