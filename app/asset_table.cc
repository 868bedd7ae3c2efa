#include "app/asset_table.h"

#include <algorithm>

#include "base/brotli.h"

namespace selk::app {

const Asset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(assets_.begin(), assets_.end(), key,
                             [](const Asset& a, std::string_view k) { return a.key < k; });
  if (it == assets_.end() || it->key != key) return nullptr;
  return &*it;
}

const Asset* AssetTable::find_page(std::string_view path) const {
  if (path.empty() || path == "/") return find("/index.html");
  if (const Asset* asset = find(path)) return asset;
  if (path.rfind("/assets/", 0) == 0) return nullptr;
  return find("/index.html");
}

base::Result<base::Bytes> asset_bytes(const Asset& asset) {
  auto bytes = base::brotli_decompress(asset.compressed, asset.size);
  if (!bytes.ok()) return bytes.error();
  if (bytes->size() != asset.size) {
    return base::Error("brotli: the data has " + std::to_string(bytes->size()) + " bytes, not " +
                       std::to_string(asset.size));
  }
  return bytes;
}

std::string asset_error_line(std::string_view key, const base::Error& error) {
  return "selk: asset " + std::string(key) + ": " + error.message();
}

}  // namespace selk::app
