#include "vantle/sites/site_db_cache.h"

#include <utility>
#include <vector>

#include "base/crypto/base64.h"
#include "base/mapped_file.h"
#include "base/path.h"
#include "base/unicode.h"

namespace selk::vantle {
namespace {

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = base::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The pinned key of `text`, or the sentence of why it is unusable.
base::Result<base::Ed25519PublicKey> decode_pinned_key(const std::string& text) {
  auto raw = base::from_base64(text);
  if (!raw.ok()) return base::Error("the pinned key is not base64: " + raw.error().message());
  if (raw->size() != base::Ed25519PublicKey::kSize) return base::Error("the pinned key is not 32 bytes");
  auto key = base::Ed25519PublicKey::from_bytes(*raw);
  if (!key.ok()) return base::Error("the pinned key: " + key.error().message());
  return *key;
}

struct PathShape {
  bool rooted = false;
  std::vector<std::string_view> names;
};

PathShape shape_of(std::string_view path) {
  PathShape shape;
  shape.rooted = !path.empty() && base::is_path_separator(path.front());
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && base::is_path_separator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !base::is_path_separator(path[i])) ++i;
    if (i > start) shape.names.push_back(path.substr(start, i - start));
  }
  return shape;
}

}  // namespace

SiteDbCache::SiteDbCache(std::string data_dir, const base::Clock& clock)
    : data_dir_(std::move(data_dir)), clock_(clock) {}

std::optional<std::string> SiteDbCache::last_error() const {
  base::MutexLock lock(mutex_);
  return last_error_;
}

bool same_path(std::string_view a, std::string_view b) {
  PathShape x = shape_of(a);
  PathShape y = shape_of(b);
  return x.rooted == y.rooted && x.names == y.names;
}

std::string site_database_path(const SiteDbCache& cache, const SiteRules& rules) {
  if (std::optional<std::string> path = trimmed_text(rules.db_path)) return *path;
  return base::join_path(cache.data_dir(), domaindb::kDbFileName);
}

std::shared_ptr<const domaindb::DomainDb> load_domain_database(SiteDbCache& cache, const SiteRules& rules) {
  const std::string path = site_database_path(cache, rules);
  const std::optional<std::string> key_text = trimmed_text(rules.db_public_key);

  base::MutexLock lock(cache.mutex_);
  const bool unchanged =
      cache.loaded_path_ && same_path(*cache.loaded_path_, path) && cache.pinned_key_ == key_text;
  const int64_t now = cache.clock_.monotonic_ms();
  if (unchanged && cache.looked_at_ms_ && (now - *cache.looked_at_ms_) / 1000 < kSiteDbLookSeconds) {
    return cache.db_;
  }

  base::Result<int64_t> modified = base::file_modified_time(path);
  cache.looked_at_ms_ = now;
  if (unchanged) {
    if (cache.modified_ && modified.ok() && *modified == *cache.modified_) return cache.db_;
    if (!cache.modified_ && !modified.ok()) return cache.db_;
  }

  cache.loaded_path_ = path;
  cache.pinned_key_ = key_text;
  cache.modified_ = modified.ok() ? std::optional<int64_t>(*modified) : std::nullopt;
  cache.db_.reset();
  if (!modified.ok()) {
    cache.last_error_ = "no device file at " + path;
    return nullptr;
  }
  std::optional<base::Ed25519PublicKey> key;
  if (key_text) {
    auto decoded = decode_pinned_key(*key_text);
    if (!decoded.ok()) {
      cache.last_error_ = decoded.error().message();
      return nullptr;
    }
    key = *decoded;
  }
  auto db = domaindb::DomainDb::open(path, key);
  if (!db.ok()) {
    cache.last_error_ = db.error().message();
    return nullptr;
  }
  cache.db_ = std::move(*db);
  cache.last_error_.reset();
  return cache.db_;
}

}  // namespace selk::vantle
