#include "vantle/sites/site_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/crypto/base64.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "domaindb/db_writer.h"
#include "domaindb/tool/domain_list.h"
#include "domaindb/tool/ed25519_signer.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using domaindb::Ed25519Signer;

const Ed25519Signer& signer() {
  static const Ed25519Signer s = *Ed25519Signer::from_seed(std::vector<uint8_t>(32, 0x22));
  return s;
}

void write_db(const std::string& path, std::string_view list) {
  domaindb::DbBuilder builder;
  ASSERT_TRUE(domaindb::read_domain_list(list, builder).ok());
  std::vector<uint8_t> image = *builder.build(domaindb::DbMeta{"2026-01-02T03:04:05Z", "test", {}});
  domaindb::append_signature_trailer(image, *signer().sign(image));
  ASSERT_TRUE(base::write_file_atomically(path, std::string(image.begin(), image.end())).ok());
}

std::string json_text(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

struct SiteChecksTest : ::testing::Test {
  base::testing::TempDir dir;
  base::FakeClock clock;
  SiteDbCache cache{dir.path(), clock};
  std::string db_path = base::join_path(dir.path(), "selk-domains.sdb");

  void with_database() { write_db(db_path, "both.test adult,social\ntube.test/watch adult\n"); }
  SiteRules rules(std::vector<std::string> block = {}, std::vector<std::string> allow = {},
                  std::vector<std::string> categories = {"adult"}) {
    SiteRules r;
    r.block_categories = std::move(categories);
    r.block_domains = std::move(block);
    r.allow_domains = std::move(allow);
    return r;
  }
  std::string check(const SiteRules& r, std::string_view address) {
    return json::to_compact_text(sites_check_result(cache, r, address));
  }
};

TEST_F(SiteChecksTest, DisabledChecksNothing) {
  with_database();
  SiteRules r = rules({"both.test"});
  r.enabled = false;
  EXPECT_EQ(match_site(cache, r, "both.test"), std::nullopt);
  EXPECT_EQ(check(r, "both.test"), "null");
}

TEST_F(SiteChecksTest, NothingToCheckWith) {
  EXPECT_EQ(match_site(cache, rules(), "both.test"), std::nullopt);
  EXPECT_EQ(check(rules(), "both.test"), "null");
  const json::Value status = site_database_status(cache, rules());
  EXPECT_EQ(status.find("loaded")->as_bool(), false);
  EXPECT_EQ(status.find("error")->as_string(), "no device file at " + db_path);
}

TEST_F(SiteChecksTest, ListsAloneWithoutADatabase) {
  const SiteRules only_invalid = rules({"*", "bad host"});
  EXPECT_EQ(
      check(only_invalid, "both.test"),
      R"({"action":"allow","basis":"unknown","categories":"","category":null,"host":"both.test","label":null,)"
      R"("matched":null,"path":null})");
  EXPECT_EQ(json::to_compact_text(*site_database_status(cache, only_invalid).find("rejected_entries")),
            R"(["*","bad host"])");
}

TEST_F(SiteChecksTest, ListDecisions) {
  struct Case {
    const char* name;
    SiteRules rules;
    const char* address;
    std::string want;
  } const cases[] = {
      {"an allowed subdomain of a blocked domain", rules({"example.com"}, {"ok.example.com"}),
       "https://ok.example.com/a",
       R"({"action":"allow","basis":"allowlist","categories":"","category":null,"host":"ok.example.com","label":null,)"
       R"("matched":"ok.example.com","path":null})"},
      {"the blocked domain itself", rules({"example.com"}, {"ok.example.com"}), "example.com",
       R"({"action":"block","basis":"blocklist","categories":"","category":null,"host":"example.com",)"
       R"("label":"blocked:blocklist","matched":"example.com","path":null})"},
      {"another subdomain", rules({"example.com"}, {"ok.example.com"}), "x.example.com",
       R"({"action":"block","basis":"blocklist","categories":"","category":null,"host":"x.example.com",)"
       R"("label":"blocked:blocklist","matched":"example.com","path":null})"},
      {"the same entry in both lists", rules({"example.com"}, {"Example.com"}), "example.com",
       R"({"action":"block","basis":"blocklist","categories":"","category":null,"host":"example.com",)"
       R"("label":"blocked:blocklist","matched":"example.com","path":null})"},
      {"a leading *. blocks the bare domain", rules({"*.example.com"}), "example.com",
       R"({"action":"block","basis":"blocklist","categories":"","category":null,"host":"example.com",)"
       R"("label":"blocked:blocklist","matched":"example.com","path":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.rules, c.address), c.want) << c.name;
}

TEST_F(SiteChecksTest, DatabaseDecisions) {
  with_database();
  struct Case {
    const char* name;
    std::vector<std::string> categories;
    const char* address;
    std::string want;
  } const cases[] = {
      {"a blocked category",
       {"social"},
       "both.test",
       R"({"action":"block","basis":"database","categories":"adult,social","category":"social","host":"both.test",)"
       R"("label":"blocked:social","matched":"both.test","path":null})"},
      {"a slug in another case blocks nothing",
       {"Social "},
       "both.test",
       R"({"action":"allow","basis":"database","categories":"adult,social","category":"adult","host":"both.test",)"
       R"("label":"adult","matched":"both.test","path":null})"},
      {"a path row",
       {" adult"},
       "tube.test/watch/1",
       R"({"action":"block","basis":"database","categories":"adult","category":"adult","host":"tube.test",)"
       R"("label":"blocked:adult","matched":"tube.test","path":"watch"})"},
      {"not held",
       {"adult"},
       "elsewhere.test",
       R"({"action":"allow","basis":"unknown","categories":"","category":null,"host":"elsewhere.test","label":null,)"
       R"("matched":null,"path":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(rules({}, {}, c.categories), c.address), c.want) << c.name;
}

TEST_F(SiteChecksTest, StatusKeysInByteOrder) {
  with_database();
  SiteRules r = rules({"blocked.test", "*"}, {"bad host"}, {"adult", " Social "});
  r.db_public_key = base::to_base64(signer().public_key());
  EXPECT_EQ(json::to_compact_text(site_database_status(cache, r)),
            R"({"allow_domains":1,"block_categories":["adult"," Social "],"block_domains":2,)"
            R"("built_at":"2026-01-02T03:04:05Z","domains":1,"enabled":true,"error":null,"key_pinned":true,)"
            R"("loaded":true,"path":)" +
                json_text(db_path) + R"(,"rejected_entries":["*","bad host"],"signed":true,"tier":"test"})");

  // Without a pinned key the trailer is not checked, so the status does not call the file signed.
  r.db_public_key = "  ";
  const json::Value unpinned = site_database_status(cache, r);
  EXPECT_EQ(unpinned.find("loaded")->as_bool(), true);
  EXPECT_EQ(unpinned.find("key_pinned")->as_bool(), false);
  EXPECT_EQ(unpinned.find("signed")->as_bool(), false);

  r.db_public_key = base::to_base64(std::vector<uint8_t>(31, 9));
  EXPECT_EQ(json::to_compact_text(site_database_status(cache, r)),
            R"({"allow_domains":1,"block_categories":["adult"," Social "],"block_domains":2,"built_at":null,)"
            R"("domains":null,"enabled":true,"error":"the pinned key is not 32 bytes","key_pinned":true,)"
            R"("loaded":false,"path":)" +
                json_text(db_path) + R"(,"rejected_entries":["*","bad host"],"signed":null,"tier":null})");
}

TEST(SiteMatchLabel, ReasonAndAction) {
  using domaindb::Category;
  using domaindb::MatchSource;
  using domaindb::SiteAction;
  auto m = [](SiteAction action, MatchSource source, std::optional<Category> category) {
    domaindb::SiteMatch match;
    match.action = action;
    match.source = source;
    match.category = category;
    return match;
  };
  EXPECT_EQ(site_match_label(m(SiteAction::kBlock, MatchSource::BlockList, std::nullopt)),
            "blocked:blocklist");
  EXPECT_EQ(site_match_label(m(SiteAction::kBlock, MatchSource::Database, Category::kSexEducation)),
            "blocked:sex_education");
  EXPECT_EQ(site_match_label(m(SiteAction::kBlockQuietly, MatchSource::Database, Category::kGames)), "games");
  EXPECT_EQ(site_match_label(m(SiteAction::kAllow, MatchSource::Database, Category::kNews)), "news");
  EXPECT_EQ(site_match_label(m(SiteAction::kAllow, MatchSource::AllowList, std::nullopt)), std::nullopt);
  EXPECT_EQ(site_match_label(m(SiteAction::kAllow, MatchSource::Unknown, std::nullopt)), std::nullopt);
}

TEST(BuildSiteRuleSet, NormalisedEntriesOnly) {
  const domaindb::SiteRuleSet set =
      build_site_rule_set(3, 4, {"*.*.Example.COM", "www.a.test", "*", "a b", "https://x.test/path"}, {"*."});
  EXPECT_EQ(set.block_hosts, (domaindb::HostSet{"example.com", "a.test", "x.test"}));
  EXPECT_TRUE(set.allow_hosts.empty());
  EXPECT_EQ(set.block_mask, 3u);
  EXPECT_EQ(set.quiet_mask, 4u);
  EXPECT_EQ(block_mask_of({"adult", " news\t", "Adult", "", "blocklist"}),
            domaindb::Category(domaindb::Category::kAdult).bit() |
                domaindb::Category(domaindb::Category::kNews).bit());
  EXPECT_EQ(collect_rejected_entries({"ok.test", "*", "bad host", "*.fine.test", ""}),
            (std::vector<std::string>{"*", "bad host", ""}));
}

}  // namespace
}  // namespace selk::vantle
