#include "app/asset_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

std::span<const selk::app::Asset> fixture_assets();

namespace selk::app {
namespace {

base::Bytes fixture_file(const std::string& name) {
  std::ifstream in(std::string(SELK_SOURCE_DIR) + "/app/testdata/web" + name, std::ios::binary);
  return base::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AssetTableTest, AnswersEveryKeyOfTheFolderWithItsTypeAndBytes) {
  const AssetTable table(fixture_assets());
  struct Row {
    const char* key;
    const char* content_type;
  };
  const Row rows[] = {
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/engine.wasm", "application/wasm"},
      {"/assets/logo.png", "image/png"},
      {"/index.html", "text/html; charset=utf-8"},
  };
  ASSERT_EQ(table.assets().size(), std::size(rows));
  for (const Row& row : rows) {
    const Asset* asset = table.find(row.key);
    ASSERT_NE(asset, nullptr) << row.key;
    EXPECT_EQ(asset->content_type, row.content_type);
    auto bytes = asset_bytes(*asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    EXPECT_EQ(*bytes, fixture_file(row.key)) << row.key;
  }
}

TEST(AssetTableTest, UnknownKeysGiveNothing) {
  const AssetTable table(fixture_assets());
  for (const char* key :
       {"", "/", "index.html", "/INDEX.HTML", "/assets/", "/assets/app.js ", "/missing.js"}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
  }
}

TEST(AssetTableTest, PagePathsFallBackToTheFrontEndsIndexOutsideItsAssets) {
  const AssetTable table(fixture_assets());
  struct Row {
    const char* path;
    const char* key;  // null: nothing served
  };
  const Row rows[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/settings/access", "/index.html"},
      {"/monitor", "/index.html"},
      {"/assets/missing.js", nullptr},
      {"/assets/", nullptr},
  };
  for (const Row& row : rows) {
    const Asset* asset = table.find_page(row.path);
    if (row.key == nullptr) {
      EXPECT_EQ(asset, nullptr) << row.path;
    } else {
      ASSERT_NE(asset, nullptr) << row.path;
      EXPECT_EQ(asset->key, row.key) << row.path;
    }
  }
}

TEST(AssetTableTest, ADamagedAssetFailsWithItsLine) {
  const Asset& good = *AssetTable(fixture_assets()).find("/index.html");
  base::Bytes cut(good.compressed.begin(), good.compressed.end() - 1);
  const Asset truncated{good.key, good.content_type, cut, good.size};
  auto bytes = asset_bytes(truncated);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(asset_error_line("/index.html", bytes.error()),
            "selk: asset /index.html: brotli: the stream ends early");

  const Asset wrong_size{good.key, good.content_type, good.compressed, good.size + 1};
  auto longer = asset_bytes(wrong_size);
  ASSERT_FALSE(longer.ok());
  EXPECT_EQ(longer.error().message(), "brotli: the data has " + std::to_string(good.size) + " bytes, not " +
                                          std::to_string(good.size + 1));
  const Asset smaller{good.key, good.content_type, good.compressed, good.size - 1};
  EXPECT_FALSE(asset_bytes(smaller).ok());
}

}  // namespace
}  // namespace selk::app
