// The site lookup: the person's block and allow lists, then the domain database, decide whether an
// address is allowed, blocked, or blocked quietly, and why.
//
// Order of decision: an address without a usable host is allowed as unknown (its text kept as
// `host`). Otherwise the host and each shorter suffix after its first label are tried in turn, and
// at each the block set is asked before the allow set; the first hit decides. So a more specific
// entry beats a less specific one, and an entry in both sets blocks. Only when no entry matches is
// the database asked: a held host is blocked for the lowest category it shares with `block_mask`,
// else blocked quietly for the lowest it shares with `quiet_mask`, else allowed with the lowest
// category it holds.
//
// Pure functions of their arguments; any thread may call them (a DomainDb needs no lock).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/codec.h"
#include "domaindb/domain_db.h"
#include "domaindb/match_source.h"
#include "domaindb/taxonomy.h"

namespace selk::domaindb {

enum class SiteAction { kAllow, kBlock, kBlockQuietly };

constexpr auto json_enum(base::json::Tag<SiteAction>) {
  return base::json::enumeration<SiteAction>({{SiteAction::kAllow, "allow"},
                                              {SiteAction::kBlock, "block"},
                                              {SiteAction::kBlockQuietly, "block_quietly"}});
}
// "allow", "block", "block_quietly".
constexpr std::string_view site_action_text(SiteAction action) { return base::json::enum_text(action); }

struct SiteStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using HostSet = std::unordered_set<std::string, SiteStringHash, std::equal_to<>>;

// The person's rules for one check: normal hosts and category masks.
struct SiteRuleSet {
  HostSet block_hosts;
  HostSet allow_hosts;
  CategoryMask block_mask = 0;
  CategoryMask quiet_mask = 0;
};

struct SiteMatch {
  std::string host;                    // the normal host, or the address as passed when it has none
  std::optional<std::string> matched;  // the list entry or database domain that matched
  std::optional<std::string> path;     // the path of the database's path row
  CategoryMask categories = 0;         // the database's categories; empty for list hits
  SiteAction action = SiteAction::kAllow;
  MatchSource source = MatchSource::Unknown;
  std::optional<Category> category;  // the category behind the action

  // "blocklist" for a block-list hit, else the slug of `category`, else nothing.
  std::optional<std::string_view> reason_slug() const { return site_reason_slug(source, category); }

  friend bool operator==(const SiteMatch&, const SiteMatch&) = default;
};

// The answer for `address` under `rules` and, when given, the database.
SiteMatch lookup_host(const SiteRuleSet& rules, const DomainDb* db, std::string_view address);

}  // namespace selk::domaindb
