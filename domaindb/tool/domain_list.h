// The plain text list from which the tools build a domain database.
//
// One entry a line; lines that are blank or whose first non-blank character is "#" are skipped.
// An entry is two fields separated by blanks or tabs:
//   HOST CATEGORIES        HOST and every host below it hold CATEGORIES
//   HOST/PATH CATEGORIES   a path row: on HOST and below it, CATEGORIES hold at PATH and below it
//   HOST/ CATEGORIES       a path row for every path of HOST
// CATEGORIES are category slugs joined by "," ("adult,social"), or "-" for none. Hosts are written
// as usual ("www.Example.com" is "example.com"); the builder stores them in the file's key form.
#pragma once

#include <string_view>

#include "base/result.h"
#include "domaindb/db_writer.h"

namespace selk::domaindb {

// Adds every entry of `text` to `builder`. Fails at the first bad line with "line {n}: " and the
// reason: "expected a host and its categories", "unknown category `{slug}`", "not a usable host
// `{host}`" or "not a usable path `{path}`". Lines before the bad one stay added.
[[nodiscard]] base::Status read_domain_list(std::string_view text, DbBuilder& builder);

}  // namespace selk::domaindb
