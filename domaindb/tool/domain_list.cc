#include "domaindb/tool/domain_list.h"

#include <string>
#include <vector>

#include "base/unicode.h"

namespace selk::domaindb {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

base::Result<CategoryMask> parse_categories(std::string_view text) {
  if (text == "-") return CategoryMask{0};
  CategoryMask mask = 0;
  for (;;) {
    size_t comma = text.find(',');
    std::string_view slug = text.substr(0, comma);
    std::optional<Category> category = Category::from_slug(slug);
    if (!category) return base::Error("unknown category `" + std::string(slug) + "`");
    mask |= category->bit();
    if (comma == std::string_view::npos) return mask;
    text.remove_prefix(comma + 1);
  }
}

base::Status read_line(std::string_view line, DbBuilder& builder) {
  std::vector<std::string_view> fields = split_fields(line);
  if (fields.size() != 2) return base::Error("expected a host and its categories");
  SELK_ASSIGN_OR_RETURN(CategoryMask mask, parse_categories(fields[1]));
  std::string_view entry = fields[0];
  size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return builder.add_domain(entry, mask);
  return builder.add_path_row(entry.substr(0, slash), entry.substr(slash), mask);
}

}  // namespace

base::Status read_domain_list(std::string_view text, DbBuilder& builder) {
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = base::trim_white_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    base::Status st = read_line(line, builder);
    if (!st.ok()) return st.error().prefixed("line " + std::to_string(number) + ": ");
  }
  return base::ok_status();
}

}  // namespace selk::domaindb
