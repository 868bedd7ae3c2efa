#include "domaindb/db_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "domaindb/host.h"

namespace selk::domaindb {
namespace {

base::Result<std::string> usable_host(std::string_view host) {
  std::optional<std::string> normal = normalize_host(host);
  if (!normal) return base::Error("not a usable host `" + std::string(host) + "`");
  return std::move(*normal);
}

}  // namespace

base::Status DbBuilder::add_domain(std::string_view host, CategoryMask mask) {
  SELK_ASSIGN_OR_RETURN(std::string normal, usable_host(host));
  domains_.push_back(FstEntry{reverse_labels(normal), mask & kAllCategories});
  return base::ok_status();
}

base::Status DbBuilder::add_path_row(std::string_view host, std::string_view path, CategoryMask mask) {
  SELK_ASSIGN_OR_RETURN(std::string normal, usable_host(host));
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '?' || c == '#') {
      return base::Error("not a usable path `" + std::string(path) + "`");
    }
  }
  std::string_view rest = path;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // The address reading gives the path exactly the form lookups compare with.
  std::optional<UrlParts> url = normalize_url(normal + "/" + std::string(rest));
  if (!url || url->host != normal) return base::Error("not a usable path `" + std::string(path) + "`");
  rows_.push_back(Row{std::move(normal), std::move(url->path), mask & kAllCategories});
  return base::ok_status();
}

size_t DbBuilder::domain_count() const {
  std::vector<std::string_view> keys;
  keys.reserve(domains_.size());
  for (const FstEntry& e : domains_) keys.push_back(e.key);
  std::sort(keys.begin(), keys.end());
  return size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

base::Result<std::vector<uint8_t>> DbBuilder::build(const DbMeta& meta) const {
  std::vector<FstEntry> entries = domains_;
  std::sort(entries.begin(), entries.end(),
            [](const FstEntry& a, const FstEntry& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (kept > 0 && entries[kept - 1].key == entries[i].key) {
      entries[kept - 1].value |= entries[i].value;
    } else {
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
  }
  entries.resize(kept);
  SELK_ASSIGN_OR_RETURN(std::vector<uint8_t> map, build_fst_map(entries, meta.map_version));

  std::string rows;
  for (const Row& row : rows_) {
    rows += row.host;
    rows += '\t';
    rows += row.path;
    rows += '\t';
    rows += std::to_string(row.mask);
    rows += '\n';
  }

  Header header;
  header.built_at = meta.built_at;
  header.tier = meta.tier;
  header.domains = entries.size();
  header.path_rows = rows_.size();
  for (Category c : Category::ALL) header.categories.emplace_back(c.slug());
  header.sources = meta.sources;
  return assemble_image(header_json(header), map, rows);
}

std::string header_json(const Header& header) { return base::json::to_compact_text(header); }

std::vector<uint8_t> assemble_image(std::string_view header_json, std::span<const uint8_t> map_section,
                                    std::string_view path_rows) {
  // Laid out by offset into a buffer of the final size (GCC 12 misjudges chains of inserts).
  std::vector<uint8_t> out(28 + header_json.size() + map_section.size() + path_rows.size());
  uint8_t* p = out.data();
  auto put = [&p](const void* data, size_t n) {
    if (n > 0) std::memcpy(p, data, n);
    p += n;
  };
  auto put_le = [&put](uint64_t v, size_t width) {
    uint8_t le[8];
    for (size_t i = 0; i < 8; ++i) le[i] = uint8_t(v >> (8 * i));
    put(le, width);
  };
  put(kDbMagic.data(), kDbMagic.size());
  put_le(header_json.size(), 4);
  put(header_json.data(), header_json.size());
  put_le(map_section.size(), 8);
  put(map_section.data(), map_section.size());
  put_le(path_rows.size(), 8);
  put(path_rows.data(), path_rows.size());
  return out;
}

void append_signature_trailer(std::vector<uint8_t>& image, std::span<const uint8_t, 64> signature) {
  const size_t at = image.size();
  image.resize(at + kDbTrailerSize);
  std::memcpy(image.data() + at, signature.data(), signature.size());
  std::memcpy(image.data() + at + signature.size(), kDbSignatureMagic.data(), kDbSignatureMagic.size());
}

}  // namespace selk::domaindb
