// Writing domain-database images that DomainDb::from_bytes reads.
//
// `DbBuilder` collects hosts and path rows in any order and writes an unsigned image with the
// global category numbering: it normalises every host (domaindb/host.h) and stores it with its
// labels reversed, so callers give hosts in their ordinary form. A host given twice keeps the union
// of its categories; path rows keep the order in which they were added. Signing is left to the
// caller: `append_signature_trailer` puts a signature made over the unsigned image behind it.
//
// A builder is used by one thread at a time; the free functions are pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domaindb/domain_db.h"
#include "domaindb/fst_writer.h"
#include "domaindb/taxonomy.h"

namespace selk::domaindb {

// What the header says beyond the counts and the numbering, which the builder fills in.
struct DbMeta {
  std::string built_at;
  std::string tier;
  std::vector<SourceNote> sources;
  FstVersion map_version = FstVersion::k3;
};

class DbBuilder {
 public:
  // Fails with "not a usable host `{host}`" when the host has no normal form.
  [[nodiscard]] base::Status add_domain(std::string_view host, CategoryMask mask);
  // `path` is taken as an address path ("/a/b/" and "A/b" are both "a/b"; "" and "/" apply to
  // every path). Fails for an unusable host as add_domain does, and with "not a usable path
  // `{path}`" for a path holding a query, a fragment or a control character.
  [[nodiscard]] base::Status add_path_row(std::string_view host, std::string_view path, CategoryMask mask);

  size_t domain_count() const;
  size_t path_row_count() const { return rows_.size(); }

  // The unsigned image.
  [[nodiscard]] base::Result<std::vector<uint8_t>> build(const DbMeta& meta) const;

 private:
  struct Row {
    std::string host;
    std::string path;
    CategoryMask mask = 0;
  };
  std::vector<FstEntry> domains_;  // key form, unsorted, possibly repeated
  std::vector<Row> rows_;
};

// The header text as the builder writes it: compact JSON, keys in declaration order.
std::string header_json(const Header& header);

// The bytes of an unsigned image from its three parts, each stored as given.
std::vector<uint8_t> assemble_image(std::string_view header_json, std::span<const uint8_t> map_section,
                                    std::string_view path_rows);

// Appends the signature trailer: the 64 signature bytes and "SELKSIG1".
void append_signature_trailer(std::vector<uint8_t>& image, std::span<const uint8_t, 64> signature);

}  // namespace selk::domaindb
