// The runtime's one cache of the open domain database, and its loading.
//
// `load_domain_database` looks at the configured file (the trimmed `db_path`, else
// "selk-domains.sdb" in the app-data folder) at most once every 30 seconds, and opens it again only
// when its path, the pinned key (the trimmed `db_public_key`) or its modification time changed; a
// change of path or key takes effect on the next call. Every problem ends as the cache's last error
// with no database open, and the site checks carry on with the person's lists alone:
//   "no device file at {path}"                     the file's metadata cannot be read (missing file)
//   "the pinned key is not base64: {why}"          the key text is not strict standard Base64
//   "the pinned key is not 32 bytes"
//   "the pinned key: {why}"                        the 32 bytes are no usable Ed25519 public key
//   otherwise the opening error of the database (domaindb/domain_db.h), such as an unsigned file or
//   a signature that does not match the pinned key.
//
// Threads: the monitor thread and the command threads share one cache. Its mutex is held for a
// whole load, including opening and verifying the file, so at most one thread opens at a time and
// the others wait for it. Callers get their own reference to the open database and may keep using
// it after the cache has replaced or dropped it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/mutex.h"
#include "domaindb/domain_db.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {

// How long a look at the file is trusted before its modification time is read again.
inline constexpr int64_t kSiteDbLookSeconds = 30;

class SiteDbCache {
 public:
  // Empty: no path, no database, no error, never looked. `clock` (its monotonic reading) times the
  // looks and must outlive the cache.
  explicit SiteDbCache(std::string data_dir, const base::Clock& clock = base::SystemClock::instance());
  SiteDbCache(const SiteDbCache&) = delete;
  SiteDbCache& operator=(const SiteDbCache&) = delete;

  const std::string& data_dir() const { return data_dir_; }

  // Why no database is open, as of the last load; nothing when one is open or none was tried.
  std::optional<std::string> last_error() const;

 private:
  friend std::shared_ptr<const domaindb::DomainDb> load_domain_database(SiteDbCache& cache,
                                                                        const SiteRules& rules);

  const std::string data_dir_;
  const base::Clock& clock_;
  mutable base::Mutex mutex_;
  std::optional<std::string> loaded_path_ GUARDED_BY(mutex_);
  std::optional<int64_t> modified_ GUARDED_BY(mutex_);
  std::optional<std::string> pinned_key_ GUARDED_BY(mutex_);
  std::optional<std::string> last_error_ GUARDED_BY(mutex_);
  std::optional<int64_t> looked_at_ms_ GUARDED_BY(mutex_);
  std::shared_ptr<const domaindb::DomainDb> db_ GUARDED_BY(mutex_);
};

// The database file that `rules` name: the trimmed `db_path`, or the default file in `data_dir`.
std::string site_database_path(const SiteDbCache& cache, const SiteRules& rules);

// The open database for `rules`, loading or reloading it as described above; nothing when none can
// be opened (the reason is then the cache's last error).
std::shared_ptr<const domaindb::DomainDb> load_domain_database(SiteDbCache& cache, const SiteRules& rules);

// True when `a` and `b` name the same path component by component (repeated and trailing
// separators do not count; in the Windows style "\" and "/" are one separator).
bool same_path(std::string_view a, std::string_view b);

}  // namespace selk::vantle
