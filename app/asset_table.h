// The web front end as the app carries it: a table of Brotli-compressed assets generated at build
// time from the front end's build folder by tools/gen_asset_table.py, and the lookup the shells
// serve from.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::app {

struct Asset {
  std::string_view key;           // "/index.html", "/assets/…"
  std::string_view content_type;  // "text/html; charset=utf-8", "application/wasm", …
  base::ByteView compressed;      // one Brotli stream
  std::size_t size = 0;           // the decompressed size
};

// For the generated tables: the bytes of a string literal, without its closing NUL.
inline base::ByteView as_byte_view(const char* bytes, std::size_t size) {
  return base::ByteView(reinterpret_cast<const std::uint8_t*>(bytes), size);
}

// A read-only view of a generated table (sorted by key). Any thread.
class AssetTable {
 public:
  explicit AssetTable(std::span<const Asset> assets) : assets_(assets) {}

  // The asset with exactly this key, or null.
  const Asset* find(std::string_view key) const;
  // The asset a page's path names, as the web views serve it: "" and "/" are "/index.html"; a path
  // outside "/assets/" that names no asset is a route of the single-page front end and gets
  // "/index.html" too; a missing file under "/assets/" gives null.
  const Asset* find_page(std::string_view path) const;
  std::span<const Asset> assets() const { return assets_; }

 private:
  std::span<const Asset> assets_;
};

// The decompressed bytes of `asset`. A damaged stream, or one that gives other than the recorded
// size, fails with the decoder's sentence (a build fault: the table is generated from the build).
[[nodiscard]] base::Result<base::Bytes> asset_bytes(const Asset& asset);

// The standard-error line for an asset that cannot be served: "selk: asset {key}: {error}".
std::string asset_error_line(std::string_view key, const base::Error& error);

}  // namespace selk::app
