// The closed list of site categories, their text forms and the 32-bit masks in which sets of them
// travel.
//
// A category's id (0–21) is also its bit in a `CategoryMask`; only bits 0–21 are ever set. The slug
// is a category's only text form and is compared byte for byte: nothing here trims or folds case.
// "blocklist" is the reason reported for a hit on the person's own block list; it is no category.
// Everything here is immutable and may be used from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domaindb/match_source.h"

namespace selk::domaindb {

using CategoryMask = uint32_t;

// The byte that stands for "no category" where a category is held in one byte.
inline constexpr uint8_t kNoCategory = 255;
inline constexpr size_t kCategoryCount = 22;
// Every category bit set.
inline constexpr CategoryMask kAllCategories = (CategoryMask{1} << kCategoryCount) - 1;

inline constexpr std::string_view kBlocklistSlug = "blocklist";
inline constexpr std::string_view kBlocklistPhrase = "a site on the block list";

class Category {
 public:
  enum Value : uint8_t {
    kAdult,
    kMixedAdult,
    kGambling,
    kViolence,
    kDrugs,
    kDating,
    kCircumvention,
    kUnfilteredSearch,
    kPopupAds,
    kPiracy,
    kSuggestive,
    kAnime,
    kFilehosting,
    kSocial,
    kChat,
    kVideo,
    kGames,
    kForums,
    kAi,
    kShopping,
    kNews,
    kSexEducation,
  };

  constexpr Category(Value v) : id_(v) {}  // NOLINT: implicit on purpose

  // All categories in id order, the order in which categories are always listed.
  static const std::array<Category, kCategoryCount> ALL;

  // The category whose slug is exactly `text`; nothing for any other text ("Adult", " adult",
  // "blocklist").
  static std::optional<Category> from_slug(std::string_view text);
  // The category with this id; nothing outside 0–21.
  static std::optional<Category> from_id(int id);

  constexpr uint8_t id() const { return id_; }
  std::string_view slug() const;
  constexpr CategoryMask bit() const { return CategoryMask{1} << id_; }

  friend constexpr bool operator==(Category a, Category b) { return a.id_ == b.id_; }

 private:
  uint8_t id_;
};

// The slugs of `categories`, in the same order.
std::vector<std::string_view> category_slugs(std::span<const Category> categories);

// The slugs of the bits set in `mask`, in id order; bits above 21 are ignored.
std::vector<std::string_view> mask_slugs(CategoryMask mask);

// mask_slugs joined by "," without spaces; the empty text for an empty mask.
std::string mask_slug_text(CategoryMask mask);

// The lowest-id category of `mask`, or nothing when no category bit is set.
std::optional<Category> first_category(CategoryMask mask);

// For each text, in order, the id of the category with exactly that slug, or kNoCategory.
std::vector<uint8_t> category_remap_table(std::span<const std::string> slugs);
std::vector<uint8_t> category_remap_table(std::span<const std::string_view> slugs);

// The slug with every "_" replaced by a space ("unfiltered search").
std::string category_label(Category category);
// "a site listed as " followed by the label.
std::string category_phrase(Category category);

// The slug under which a site answer reports its reason: "blocklist" for a block-list hit,
// otherwise the slug of its category, and nothing when it has none.
std::optional<std::string_view> site_reason_slug(MatchSource source, std::optional<Category> category);

}  // namespace selk::domaindb
