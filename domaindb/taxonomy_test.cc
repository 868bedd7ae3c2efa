#include "domaindb/taxonomy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selk::domaindb {
namespace {

struct SlugCase {
  std::string_view text;
  int id;  // -1: no category
};

TEST(CategoryFromSlug, ExactBytesOnly) {
  const SlugCase cases[] = {
      {"adult", 0},
      {"Adult", -1},
      {" adult", -1},
      {"adult ", -1},
      {"ai", 18},
      {"blocklist", -1},
      {"", -1},
      {"a", -1},
      {"sex_education", 21},
      {"unfiltered_search", 7},
      {"unfiltered search", -1},
      {"mixed_adult", 1},
      {"news", 20},
      {"adultx", -1},
  };
  for (const auto& c : cases) {
    auto got = Category::from_slug(c.text);
    if (c.id < 0) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(got->id(), c.id) << c.text;
    }
  }
}

TEST(Category, AllIsInIdOrderAndSlugsRoundTrip) {
  ASSERT_EQ(Category::ALL.size(), 22u);
  for (size_t i = 0; i < Category::ALL.size(); ++i) {
    Category c = Category::ALL[i];
    EXPECT_EQ(c.id(), i);
    EXPECT_EQ(Category::from_slug(c.slug()), c);
    EXPECT_EQ(Category::from_id(int(i)), c);
  }
  EXPECT_FALSE(Category::from_id(22).has_value());
  EXPECT_FALSE(Category::from_id(-1).has_value());
}

TEST(MaskSlugText, ListsSetBitsInIdOrder) {
  EXPECT_EQ(mask_slug_text(0), "");
  EXPECT_EQ(mask_slug_text((1u << 0) | (1u << 13)), "adult,social");
  EXPECT_EQ(
      mask_slug_text(0x3FFFFF),
      "adult,mixed_adult,gambling,violence,drugs,dating,circumvention,unfiltered_search,popup_ads,piracy,"
      "suggestive,anime,filehosting,social,chat,video,games,forums,ai,shopping,news,sex_education");
  EXPECT_EQ(mask_slugs(0x3FFFFF).size(), 22u);
  EXPECT_EQ(mask_slug_text(1u << 22), "");
}

TEST(CategoryRemapTable, MapsKnownSlugsAndMarksOthers) {
  std::vector<std::string> texts = {"news", "newspaper", "adult", "Adult", ""};
  EXPECT_EQ(category_remap_table(texts), (std::vector<uint8_t>{20, 255, 0, 255, 255}));
  EXPECT_TRUE(category_remap_table(std::vector<std::string>{}).empty());
}

TEST(CategorySlugs, FollowsTheGivenOrder) {
  std::vector<Category> cats = {Category::kNews, Category::kAdult};
  EXPECT_EQ(category_slugs(cats), (std::vector<std::string_view>{"news", "adult"}));
  EXPECT_EQ(category_slugs(Category::ALL), mask_slugs(kAllCategories));
}

TEST(CategoryLabel, ReplacesUnderscoresOnly) {
  EXPECT_EQ(category_label(Category::kUnfilteredSearch), "unfiltered search");
  EXPECT_EQ(category_label(Category::kFilehosting), "filehosting");
  EXPECT_EQ(category_phrase(Category::kSexEducation), "a site listed as sex education");
  EXPECT_EQ(category_phrase(Category::kAdult), "a site listed as adult");
}

TEST(FirstCategory, LowestIdWins) {
  EXPECT_EQ(first_category((1u << 13) | (1u << 0)), Category::kAdult);
  EXPECT_EQ(first_category(1u << 21), Category::kSexEducation);
  EXPECT_FALSE(first_category(0).has_value());
  EXPECT_FALSE(first_category(1u << 22).has_value());
}

TEST(SiteReasonSlug, BlockListOverCategory) {
  EXPECT_EQ(site_reason_slug(MatchSource::BlockList, std::nullopt), "blocklist");
  EXPECT_EQ(site_reason_slug(MatchSource::Database, Category::kSocial), "social");
  EXPECT_FALSE(site_reason_slug(MatchSource::AllowList, std::nullopt).has_value());
  EXPECT_FALSE(site_reason_slug(MatchSource::Unknown, std::nullopt).has_value());
}

}  // namespace
}  // namespace selk::domaindb
