#include "vantle/sites/site_db_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/crypto/base64.h"
#include "base/crypto/test_hex.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "domaindb/db_writer.h"
#include "domaindb/tool/domain_list.h"
#include "domaindb/tool/ed25519_signer.h"

namespace selk::vantle {
namespace {

using domaindb::Ed25519Signer;

const Ed25519Signer& signer() {
  static const Ed25519Signer s = *Ed25519Signer::from_seed(std::vector<uint8_t>(32, 0x11));
  return s;
}

std::string key_text() { return base::to_base64(signer().public_key()); }

// Moves the file at `path` out of the way as an update must on Windows, where the file the cache
// holds mapped can be renamed but not replaced or deleted.
void move_aside(const std::string& path) {
  static int n = 0;
  if (base::path_exists(path)) {
    ASSERT_TRUE(base::rename_file(path, path + ".old" + std::to_string(++n)).ok());
  }
}

// Writes a database of `list` to `path`, stamped `stamp_s` seconds after a fixed time, so that
// every version of a file shows its own modification time.
void write_db(const std::string& path, std::string_view list, int stamp_s, bool sign = true,
              std::string_view tier = "test") {
  domaindb::DbBuilder builder;
  ASSERT_TRUE(domaindb::read_domain_list(list, builder).ok());
  std::vector<uint8_t> image =
      *builder.build(domaindb::DbMeta{"2026-01-02T03:04:05Z", std::string(tier), {}});
  if (sign) domaindb::append_signature_trailer(image, *signer().sign(image));
  move_aside(path);
  ASSERT_TRUE(base::write_file_atomically(path, std::string(image.begin(), image.end())).ok());
  std::filesystem::path p(std::u8string(path.begin(), path.end()));
  std::filesystem::last_write_time(
      p, std::filesystem::file_time_type(std::chrono::seconds(1'700'000'000 + stamp_s)));
}

struct CacheTest : ::testing::Test {
  base::testing::TempDir dir;
  base::FakeClock clock;
  SiteDbCache cache{dir.path(), clock};
  std::string default_path = base::join_path(dir.path(), "selk-domains.sdb");

  SiteRules rules(std::optional<std::string> key = key_text(),
                  std::optional<std::string> path = std::nullopt) {
    SiteRules r;
    r.db_public_key = std::move(key);
    r.db_path = std::move(path);
    return r;
  }
};

TEST_F(CacheTest, MissingFileIsNamed) {
  EXPECT_EQ(load_domain_database(cache, rules()), nullptr);
  EXPECT_EQ(cache.last_error(), "no device file at " + default_path);
  EXPECT_EQ(site_database_path(cache, rules()), default_path);
}

TEST_F(CacheTest, ReplacedFileIsTakenUpOnlyAfterTheWindow) {
  write_db(default_path, "example.com adult\n", 0, true, "first");
  auto first = load_domain_database(cache, rules());
  ASSERT_NE(first, nullptr) << cache.last_error().value_or("");
  EXPECT_EQ(first->header().tier, "first");

  write_db(default_path, "example.com social\n", 10, true, "second");
  clock.advance_ms(29'999);
  EXPECT_EQ(load_domain_database(cache, rules()), first);
  clock.advance_ms(1);
  auto second = load_domain_database(cache, rules());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->header().tier, "second");
  // The earlier handle stays usable for whoever holds it.
  EXPECT_EQ(first->lookup("example.com")->categories, domaindb::Category(domaindb::Category::kAdult).bit());

  // An unchanged file is not opened again after the window.
  clock.advance_ms(60'000);
  EXPECT_EQ(load_domain_database(cache, rules()), second);
}

TEST_F(CacheTest, KeyOrPathChangeReloadsAtOnce) {
  write_db(default_path, "example.com adult\n", 0);
  auto pinned = load_domain_database(cache, rules());
  ASSERT_NE(pinned, nullptr);
  EXPECT_TRUE(pinned->verified());

  auto unpinned = load_domain_database(cache, rules(std::nullopt));
  ASSERT_NE(unpinned, nullptr);
  EXPECT_NE(unpinned, pinned);
  EXPECT_FALSE(unpinned->verified());

  const std::string other_key =
      base::to_base64(Ed25519Signer::from_seed(std::vector<uint8_t>(32, 2))->public_key());
  EXPECT_EQ(load_domain_database(cache, rules(other_key)), nullptr);
  EXPECT_EQ(cache.last_error(), "signature: does not match the pinned key");

  const std::string other_path = dir.file("other.sdb");
  write_db(other_path, "example.org adult\n", 0);
  auto moved = load_domain_database(cache, rules(key_text(), "  " + other_path + " "));
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(moved->lookup("example.org"));
  EXPECT_EQ(cache.last_error(), std::nullopt);
  // The same path written differently is the same path.
  EXPECT_EQ(load_domain_database(cache, rules(key_text(), other_path + "/")), moved);
}

TEST_F(CacheTest, UnusablePinnedKeys) {
  write_db(default_path, "example.com adult\n", 0);
  struct Case {
    std::string key;
    std::string want;
  } const cases[] = {
      {base::to_base64(std::vector<uint8_t>(31, 1)), "the pinned key is not 32 bytes"},
      {"not base64!", "the pinned key is not base64: base64 decode failed"},
      {base::to_base64(
           base::testing::from_hex("0200000000000000000000000000000000000000000000000000000000000000")),
       "the pinned key: the key is not a point on the curve"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load_domain_database(cache, rules(c.key)), nullptr) << c.key;
    EXPECT_EQ(cache.last_error(), c.want);
  }
  EXPECT_NE(load_domain_database(cache, rules("  " + key_text() + "\n")), nullptr);
}

TEST_F(CacheTest, FailuresAreKeptUntilTheFileChanges) {
  write_db(default_path, "example.com adult\n", 0, /*sign=*/false);
  EXPECT_EQ(load_domain_database(cache, rules()), nullptr);
  EXPECT_EQ(cache.last_error(), "signature: the file is not signed");
  clock.advance_ms(30'000);
  EXPECT_EQ(load_domain_database(cache, rules()), nullptr);
  EXPECT_EQ(cache.last_error(), "signature: the file is not signed");

  write_db(default_path, "example.com adult\n", 5);
  clock.advance_ms(30'000);
  EXPECT_NE(load_domain_database(cache, rules()), nullptr);
  EXPECT_EQ(cache.last_error(), std::nullopt);

  move_aside(default_path);
  clock.advance_ms(30'000);
  EXPECT_EQ(load_domain_database(cache, rules()), nullptr);
  EXPECT_EQ(cache.last_error(), "no device file at " + default_path);
}

TEST_F(CacheTest, FileThatAppearsIsFoundAfterTheWindow) {
  EXPECT_EQ(load_domain_database(cache, rules()), nullptr);
  write_db(default_path, "example.com adult\n", 0);
  clock.advance_ms(29'000);
  EXPECT_EQ(load_domain_database(cache, rules()), nullptr);
  clock.advance_ms(1'000);
  EXPECT_NE(load_domain_database(cache, rules()), nullptr);
}

TEST(SamePath, ComponentByComponent) {
  EXPECT_TRUE(same_path("/a/b/c", "/a//b/c/"));
  EXPECT_FALSE(same_path("/a/b", "a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/bc"));
  EXPECT_FALSE(same_path("/a/b", "/a/b/c"));
}

}  // namespace
}  // namespace selk::vantle
