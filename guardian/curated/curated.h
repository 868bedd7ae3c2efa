// The guardian's hand-judged domain rules, carried as text inside the program, and the in-memory
// domain database built from them when no database file is usable.
//
// The rules text has one rule per line: a domain, a rule word, category slugs separated by commas
// (or "-" for none) and a free note. "mixed" and "mixed-users" store the listed categories plus
// `mixed_adult`; "set" and "suffix" store exactly the listed ones (at least one); "allow" stores
// nothing. Blank lines and lines starting with "#" are skipped. Every stored entry covers the
// domain and its subdomains.
//
// Bad rules text gives "curated line {n}: {message}" for its first faulty line (lines counted from
// 1, comments and blank lines included) and no database. Pure; any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domaindb/domain_db.h"
#include "domaindb/taxonomy.h"

namespace selk::guardian::curated {

// The built-in rules.
extern const std::string_view kCuratedRules;

inline constexpr std::string_view kCuratedTier = "curated";

struct CuratedEntry {
  std::string domain;  // a normal host
  domaindb::CategoryMask categories = 0;
  friend bool operator==(const CuratedEntry&, const CuratedEntry&) = default;
};

// The stored entries of `text` in the order of its lines (an "allow" rule gives none).
[[nodiscard]] base::Result<std::vector<CuratedEntry>> parse_curated_rules(std::string_view text);

// The unsigned database image of `text`: header (format 1, tier "curated", the entry count, the 22
// categories in id order, no sources), the map, an empty path-rows section, no signature.
[[nodiscard]] base::Result<std::vector<uint8_t>> build_curated_image(std::string_view text);

// The database of the built-in rules, opened over its image in memory. Reads and writes no file.
[[nodiscard]] base::Result<std::shared_ptr<const domaindb::DomainDb>> build_curated_db();
// The same for other rules text (tests).
[[nodiscard]] base::Result<std::shared_ptr<const domaindb::DomainDb>> build_curated_db(std::string_view text);

}  // namespace selk::guardian::curated
