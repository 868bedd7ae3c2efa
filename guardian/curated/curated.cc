#include "guardian/curated/curated.h"

#include <algorithm>

#include "domaindb/db_writer.h"
#include "domaindb/fst_writer.h"
#include "domaindb/host.h"

namespace selk::guardian::curated {
namespace {

using base::Error;
using base::Result;
using domaindb::Category;
using domaindb::CategoryMask;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The next whitespace-separated column of `rest`, which loses it.
std::string_view next_column(std::string_view& rest) {
  rest = trim(rest);
  size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  std::string_view column = rest.substr(0, end);
  rest.remove_prefix(end);
  return column;
}

Result<CategoryMask> parse_categories(std::string_view column) {
  CategoryMask mask = 0;
  while (!column.empty()) {
    size_t comma = column.find(',');
    std::string_view piece = trim(column.substr(0, comma));
    column.remove_prefix(comma == std::string_view::npos ? column.size() : comma + 1);
    if (piece.empty() || piece == "-") continue;
    auto category = Category::from_slug(piece);
    if (!category) return Error("unknown category `" + std::string(piece) + "`");
    mask |= category->bit();
  }
  return mask;
}

enum class Rule { kMixed, kSet, kAllow };

// The entry of one rule line, or nothing for an "allow" rule.
Result<std::optional<CuratedEntry>> parse_rule(std::string_view line) {
  std::string_view rest = line;
  std::string_view domain = next_column(rest);
  std::string_view rule_word = next_column(rest);
  std::string_view categories = next_column(rest);
  if (rule_word.empty()) return Error("expected `domain rule categories note`");
  SELK_ASSIGN_OR_RETURN(CategoryMask mask, parse_categories(categories));
  Rule rule;
  if (rule_word == "mixed" || rule_word == "mixed-users") {
    rule = Rule::kMixed;
  } else if (rule_word == "set" || rule_word == "suffix") {
    rule = Rule::kSet;
  } else if (rule_word == "allow") {
    rule = Rule::kAllow;
  } else {
    return Error("unknown rule `" + std::string(rule_word) + "`");
  }
  std::optional<std::string> host = domaindb::normalize_host(domain);
  if (!host) return Error("bad domain `" + std::string(domain) + "`");
  if (rule == Rule::kSet && mask == 0) return Error("`set` and `suffix` need categories");
  if (rule == Rule::kAllow) return std::optional<CuratedEntry>();
  if (rule == Rule::kMixed) mask |= Category(Category::kMixedAdult).bit();
  return std::optional<CuratedEntry>(CuratedEntry{std::move(*host), mask});
}

}  // namespace

Result<std::vector<CuratedEntry>> parse_curated_rules(std::string_view text) {
  std::vector<CuratedEntry> entries;
  size_t number = 0;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = trim(text.substr(0, lf));
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    auto entry = parse_rule(line);
    if (!entry.ok()) return Error("curated line " + std::to_string(number) + ": " + entry.error().message());
    if (*entry) entries.push_back(std::move(**entry));
  }
  return entries;
}

Result<std::vector<uint8_t>> build_curated_image(std::string_view text) {
  SELK_ASSIGN_OR_RETURN(std::vector<CuratedEntry> entries, parse_curated_rules(text));
  // The reader walks keys with their labels reversed, so that one walk finds the most specific
  // stored domain of a host; the keys are sorted in that form, the first of a repeated domain kept.
  std::vector<domaindb::FstEntry> map_entries;
  map_entries.reserve(entries.size());
  for (const CuratedEntry& e : entries)
    map_entries.push_back({domaindb::reverse_labels(e.domain), e.categories});
  std::stable_sort(map_entries.begin(), map_entries.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  map_entries.erase(std::unique(map_entries.begin(), map_entries.end(),
                                [](const auto& a, const auto& b) { return a.key == b.key; }),
                    map_entries.end());
  SELK_ASSIGN_OR_RETURN(std::vector<uint8_t> map, domaindb::build_fst_map(map_entries));

  domaindb::Header header;
  header.format = domaindb::kDbFormat;
  header.tier = std::string(kCuratedTier);
  header.domains = map_entries.size();
  header.path_rows = 0;
  for (Category c : Category::ALL) header.categories.emplace_back(c.slug());
  return domaindb::assemble_image(domaindb::header_json(header), map, {});
}

Result<std::shared_ptr<const domaindb::DomainDb>> build_curated_db(std::string_view text) {
  SELK_ASSIGN_OR_RETURN(std::vector<uint8_t> image, build_curated_image(text));
  return domaindb::DomainDb::from_bytes(domaindb::SharedBytes::of(std::move(image)), std::nullopt);
}

Result<std::shared_ptr<const domaindb::DomainDb>> build_curated_db() {
  return build_curated_db(kCuratedRules);
}

}  // namespace selk::guardian::curated
