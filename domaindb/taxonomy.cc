#include "domaindb/taxonomy.h"

#include <utility>

namespace selk::domaindb {
namespace {

constexpr std::array<std::string_view, kCategoryCount> kSlugs = {
    "adult",
    "mixed_adult",
    "gambling",
    "violence",
    "drugs",
    "dating",
    "circumvention",
    "unfiltered_search",
    "popup_ads",
    "piracy",
    "suggestive",
    "anime",
    "filehosting",
    "social",
    "chat",
    "video",
    "games",
    "forums",
    "ai",
    "shopping",
    "news",
    "sex_education",
};

template <typename Text>
std::vector<uint8_t> remap(std::span<const Text> slugs) {
  std::vector<uint8_t> out;
  out.reserve(slugs.size());
  for (const auto& s : slugs) {
    auto c = Category::from_slug(s);
    out.push_back(c ? c->id() : kNoCategory);
  }
  return out;
}

template <size_t... I>
constexpr std::array<Category, sizeof...(I)> all_categories(std::index_sequence<I...>) {
  return {Category(static_cast<Category::Value>(I))...};
}

}  // namespace

const std::array<Category, kCategoryCount> Category::ALL =
    all_categories(std::make_index_sequence<kCategoryCount>{});

std::optional<Category> Category::from_slug(std::string_view text) {
  // Slugs are 2 to 17 bytes long; anything else cannot match and needs no comparison.
  if (text.size() < 2 || text.size() > 17) return std::nullopt;
  for (size_t i = 0; i < kCategoryCount; ++i) {
    if (kSlugs[i] == text) return Category(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::optional<Category> Category::from_id(int id) {
  if (id < 0 || id >= int(kCategoryCount)) return std::nullopt;
  return Category(static_cast<Value>(id));
}

std::string_view Category::slug() const { return kSlugs[id_]; }

std::vector<std::string_view> category_slugs(std::span<const Category> categories) {
  std::vector<std::string_view> out;
  out.reserve(categories.size());
  for (Category c : categories) out.push_back(c.slug());
  return out;
}

std::vector<std::string_view> mask_slugs(CategoryMask mask) {
  std::vector<std::string_view> out;
  for (Category c : Category::ALL) {
    if (mask & c.bit()) out.push_back(c.slug());
  }
  return out;
}

std::string mask_slug_text(CategoryMask mask) {
  std::string out;
  for (std::string_view s : mask_slugs(mask)) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

std::optional<Category> first_category(CategoryMask mask) {
  for (Category c : Category::ALL) {
    if (mask & c.bit()) return c;
  }
  return std::nullopt;
}

std::vector<uint8_t> category_remap_table(std::span<const std::string> slugs) { return remap(slugs); }
std::vector<uint8_t> category_remap_table(std::span<const std::string_view> slugs) { return remap(slugs); }

std::string category_label(Category category) {
  std::string label(category.slug());
  for (char& ch : label) {
    if (ch == '_') ch = ' ';
  }
  return label;
}

std::string category_phrase(Category category) { return "a site listed as " + category_label(category); }

std::optional<std::string_view> site_reason_slug(MatchSource source, std::optional<Category> category) {
  if (source == MatchSource::BlockList) return kBlocklistSlug;
  if (category) return category->slug();
  return std::nullopt;
}

}  // namespace selk::domaindb
