#include "domaindb/domain_db.h"

#include <cstring>
#include <limits>
#include <utility>

#include "base/mapped_file.h"
#include "base/utf8.h"
#include "domaindb/host.h"

namespace selk::domaindb {
namespace {

base::Error format_error(std::string_view fault) {
  return base::Error(std::string(kDbFormatCode), "not a usable device file: " + std::string(fault));
}

base::Error signature_error(std::string_view fault) {
  return base::Error(std::string(kDbSignatureCode), "signature: " + std::string(fault));
}

base::Error cut_short(std::string_view part) { return format_error(std::string(part) + " is cut short"); }

uint64_t read_le(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
  return v;
}

// Walks the image; every take checks the length first.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool take_uint(size_t width, uint64_t& out) {
    if (bytes_.size() - pos_ < width) return false;
    out = read_le(bytes_.data() + pos_, width);
    pos_ += width;
    return true;
  }
  bool take(uint64_t length, std::span<const uint8_t>& out) {
    if (length > bytes_.size() - pos_) return false;
    out = bytes_.subspan(pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    return true;
  }
  size_t pos() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

std::string_view as_text(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A decimal unsigned 64-bit integer: digits only, optionally after one "+".
std::optional<uint64_t> parse_mask(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

bool is_global_numbering(const std::vector<std::string>& categories) {
  if (categories.size() != kCategoryCount) return false;
  for (size_t i = 0; i < kCategoryCount; ++i) {
    if (categories[i] != Category::ALL[i].slug()) return false;
  }
  return true;
}

// The host and each shorter suffix after its first label, down to the last label alone.
template <typename F>
void for_each_suffix(std::string_view host, F&& f) {
  for (;;) {
    f(host);
    size_t dot = host.find('.');
    if (dot == std::string_view::npos) return;
    host.remove_prefix(dot + 1);
  }
}

// Row path `row` applies to address path `path`: empty, equal, or a prefix ending at a "/".
bool row_path_applies(std::string_view row, std::string_view path) {
  if (row.empty() || row == path) return true;
  return path.size() > row.size() && path.compare(0, row.size(), row) == 0 && path[row.size()] == '/';
}

}  // namespace

SharedBytes SharedBytes::of(std::vector<uint8_t> image) {
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(image));
  SharedBytes out;
  out.bytes = std::span<const uint8_t>(owned->data(), owned->size());
  out.owner = std::move(owned);
  return out;
}

base::Result<std::shared_ptr<const DomainDb>> DomainDb::open(
    const std::string& path, const std::optional<base::Ed25519PublicKey>& pinned_key) {
  auto mapped = base::MappedFile::open(path);
  if (!mapped.ok()) return base::Error(std::string(kDbIoCode), mapped.error().message());
  auto owned = std::make_shared<const base::MappedFile>(std::move(*mapped));
  SharedBytes bytes;
  bytes.bytes = owned->bytes();
  bytes.owner = std::move(owned);
  return from_bytes(std::move(bytes), pinned_key);
}

base::Result<std::shared_ptr<const DomainDb>> DomainDb::from_bytes(
    SharedBytes shared, const std::optional<base::Ed25519PublicKey>& pinned_key) {
  const std::span<const uint8_t> bytes = shared.bytes;
  Cursor cursor(bytes);
  std::span<const uint8_t> part;

  if (!cursor.take(kDbMagic.size(), part)) return cut_short("the magic");
  if (as_text(part) != kDbMagic) return format_error("wrong magic");
  uint64_t header_length = 0;
  if (!cursor.take_uint(4, header_length)) return cut_short("the header length");
  if (!cursor.take(header_length, part)) return cut_short("the header");

  std::shared_ptr<DomainDb> db(new DomainDb());
  {
    auto header = base::json::from_text<Header>(as_text(part));
    if (!header.ok()) return format_error("header: " + header.error().message());
    db->header_ = std::move(*header);
  }
  if (db->header_.format != kDbFormat) {
    return format_error("format " + std::to_string(db->header_.format) + " (this reader knows " +
                        std::to_string(kDbFormat) + ")");
  }

  uint64_t length = 0;
  std::span<const uint8_t> map_section;
  std::span<const uint8_t> path_rows;
  if (!cursor.take_uint(8, length)) return cut_short("the map length");
  if (!cursor.take(length, map_section)) return cut_short("the map");
  if (!cursor.take_uint(8, length)) return cut_short("the path rows length");
  if (!cursor.take(length, path_rows)) return cut_short("the path rows");
  const std::string_view rows_text = as_text(path_rows);
  if (!base::is_valid_utf8(rows_text)) return format_error("path rows are not UTF-8");

  const size_t signed_end = cursor.pos();
  std::span<const uint8_t> signature;
  if (cursor.remaining() == kDbTrailerSize && as_text(bytes.subspan(signed_end + 64)) == kDbSignatureMagic) {
    signature = bytes.subspan(signed_end, 64);
    db->signed_ = true;
  } else if (cursor.remaining() != 0) {
    return format_error("trailing bytes after the path rows");
  }

  if (pinned_key) {
    if (!db->signed_) return signature_error("the file is not signed");
    if (!pinned_key->verify(bytes.first(signed_end), signature)) {
      return signature_error("does not match the pinned key");
    }
    db->verified_ = true;
  }

  if (!is_global_numbering(db->header_.categories)) {
    db->remap_ = category_remap_table(db->header_.categories);
  }

  auto map = open_map_section(map_section);
  if (!map.ok()) return format_error("map: " + map.error().message());
  db->map_ = *map;

  // Lines end at "\n" (a "\r" before it belongs to the line end); text after the last "\n" is a
  // line only when it is not empty.
  std::string_view rest = rows_text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view fields[3];
    size_t count = 0;
    std::string_view tail = line;
    while (count < 3) {
      size_t tab = tail.find('\t');
      fields[count++] = tail.substr(0, tab);
      if (tab == std::string_view::npos) break;
      tail.remove_prefix(tab + 1);
    }
    std::optional<uint64_t> mask = count == 3 ? parse_mask(fields[2]) : std::nullopt;
    if (!mask) return format_error("bad path row `" + std::string(line) + "`");
    auto& rows = db->path_rows_[std::string(fields[0])];
    rows.push_back(PathRow{std::string(fields[1]), db->map_value_mask(*mask)});
    ++db->path_row_count_;
  }

  db->bytes_ = std::move(shared);
  return std::shared_ptr<const DomainDb>(std::move(db));
}

CategoryMask DomainDb::map_value_mask(uint64_t value) const {
  if (!remap_) return static_cast<CategoryMask>(value) & kAllCategories;
  CategoryMask mask = 0;
  const size_t n = std::min<size_t>(remap_->size(), 64);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t id = (*remap_)[i];
    if (id != kNoCategory && ((value >> i) & 1) != 0) mask |= CategoryMask{1} << id;
  }
  return mask;
}

std::optional<DbMatch> DomainDb::lookup(std::string_view address) const {
  std::optional<UrlParts> url = normalize_url(address);
  if (!url) return std::nullopt;

  std::optional<DbMatch> answer;
  const std::string key = reverse_labels(url->host);
  if (std::optional<FstLabelMatch> found = map_.longest_label_match(key)) {
    answer = DbMatch{reverse_labels(std::string_view(key).substr(0, found->length)), std::nullopt,
                     map_value_mask(found->value)};
  }

  if (!path_rows_.empty()) {
    for_each_suffix(url->host, [&](std::string_view suffix) {
      auto it = path_rows_.find(suffix);
      if (it == path_rows_.end()) return;
      for (const PathRow& row : it->second) {
        if (!row_path_applies(row.path, url->path)) continue;
        if (!answer) answer = DbMatch{std::string(suffix), std::nullopt, 0};
        answer->categories |= row.mask;
        if ((answer->categories & Category(Category::kAdult).bit()) != 0) {
          answer->categories &= ~Category(Category::kMixedAdult).bit();
        }
        if (!answer->path || row.path.size() > answer->path->size()) answer->path = row.path;
      }
    });
  }
  return answer;
}

}  // namespace selk::domaindb
