// The domain-database file `selk-domains.sdb` and its reader.
//
// An image is, all integers little-endian: the magic "SELKDB01"; a 32-bit header length H and H
// bytes of JSON (one `Header`); a 64-bit map length M and M bytes of finite-state map from host keys
// to stored category bits (domaindb/fst_map.h); a 64-bit path-rows length P and P bytes of path
// rows (lines of host TAB path TAB decimal mask, for categories that hold only below some paths of a
// host); and either nothing or a 72-byte trailer: a 64-byte Ed25519 signature of every byte before
// it, then "SELKSIG1". Map keys are normal hosts (domaindb/host.h) with their labels reversed, so
// that one walk finds the most specific stored domain of a host.
//
// Opening checks the whole image and either succeeds whole or fails with one error (nothing is
// partly opened). Each error is a `base::Error` whose code word tells its kind and whose sentence is
// what the person sees:
//   kDbIoCode         the operating system's sentence alone (the file cannot be opened or mapped)
//   kDbFormatCode     "not a usable device file: " + the fault
//   kDbSignatureCode  "signature: " + "the file is not signed" or "does not match the pinned key"
// An opened `DomainDb` never changes. It is shared by reference counting between the monitor thread
// and the command threads, and lookups on it need no lock; its bytes (the mapped file or the image
// in memory) live as long as the last reference.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/codec.h"
#include "base/crypto/ed25519.h"
#include "base/result.h"
#include "domaindb/fst_map.h"
#include "domaindb/taxonomy.h"

namespace selk::domaindb {

inline constexpr std::string_view kDbMagic = "SELKDB01";
inline constexpr std::string_view kDbSignatureMagic = "SELKSIG1";
inline constexpr uint32_t kDbFormat = 1;
inline constexpr size_t kDbTrailerSize = 64 + 8;
// The name of the database file in the app-data folder.
inline constexpr std::string_view kDbFileName = "selk-domains.sdb";

// The failure to open a database: its kind is the code word (Io, Format, Signature as above), its
// sentence the display form.
using DbError = base::Error;
inline constexpr std::string_view kDbIoCode = "io";
inline constexpr std::string_view kDbFormatCode = "format";
inline constexpr std::string_view kDbSignatureCode = "signature";

// Where the entries of a database came from; informational.
struct SourceNote {
  std::string key;
  std::string name;
  std::string license;
  std::string homepage;
  friend bool operator==(const SourceNote&, const SourceNote&) = default;
};

// The header object. All seven keys are required, others are ignored; the reader also accepts an
// array of the seven values in this order.
struct Header {
  uint32_t format = kDbFormat;
  std::string built_at;    // shown, not interpreted
  std::string tier;        // shown, not interpreted
  uint64_t domains = 0;    // informational: not checked against the map
  uint64_t path_rows = 0;  // informational: not checked
  // Entry i is the slug of the category that bit i of stored values means.
  std::vector<std::string> categories;
  std::vector<SourceNote> sources;
  friend bool operator==(const Header&, const Header&) = default;
};

constexpr auto json_record(base::json::Tag<SourceNote>) {
  namespace json = base::json;
  return json::record<SourceNote>(
      "SourceNote", json::required("key", &SourceNote::key), json::required("name", &SourceNote::name),
      json::required("license", &SourceNote::license), json::required("homepage", &SourceNote::homepage));
}

constexpr auto json_record(base::json::Tag<Header>) {
  namespace json = base::json;
  return json::record<Header>(
      "Header", json::required("format", &Header::format), json::required("built_at", &Header::built_at),
      json::required("tier", &Header::tier), json::required("domains", &Header::domains),
      json::required("path_rows", &Header::path_rows), json::required("categories", &Header::categories),
      json::required("sources", &Header::sources));
}

// The bytes of an image and whatever keeps them alive (a mapped file, a vector).
struct SharedBytes {
  std::shared_ptr<const void> owner;
  std::span<const uint8_t> bytes;

  // Takes the image over.
  static SharedBytes of(std::vector<uint8_t> image);
};

// The database's answer for one address.
struct DbMatch {
  std::string domain;               // the matching map key or path-row host, in normal label order
  std::optional<std::string> path;  // the path of the chosen path row
  CategoryMask categories = 0;
  friend bool operator==(const DbMatch&, const DbMatch&) = default;
};

class DomainDb {
 public:
  // Maps the file at `path` read-only and opens it as from_bytes does. `pinned_key`: the key the
  // file must be signed with, or nothing to accept it unchecked.
  [[nodiscard]] static base::Result<std::shared_ptr<const DomainDb>> open(
      const std::string& path, const std::optional<base::Ed25519PublicKey>& pinned_key);

  // Checks and parses an image; the checks run in the file's order and the first failure is the
  // answer. With a pinned key an unsigned image, or one whose signature does not verify, fails.
  [[nodiscard]] static base::Result<std::shared_ptr<const DomainDb>> from_bytes(
      SharedBytes bytes, const std::optional<base::Ed25519PublicKey>& pinned_key);

  const Header& header() const { return header_; }
  // The number of keys of the map (its stored key count).
  uint64_t len() const { return map_.len(); }
  // The image carries a signature trailer (checked or not).
  bool is_signed() const { return signed_; }
  // The signature was checked against a pinned key and holds.
  bool verified() const { return verified_; }
  size_t path_row_count() const { return path_row_count_; }

  // The categories of an address (a bare host or a full address): the most specific map key that
  // is the host or a whole-label suffix of it, combined with every path row on the host or one of
  // its suffixes whose path is empty, equal to the address's path or a whole-segment prefix of it.
  // Nothing when the address has no usable host or nothing holds it.
  std::optional<DbMatch> lookup(std::string_view address) const;

  // A stored value (map value or path-row mask) in global category bits.
  CategoryMask map_value_mask(uint64_t value) const;

 private:
  DomainDb() = default;

  struct PathRow {
    std::string path;
    CategoryMask mask = 0;
  };
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };

  Header header_;
  SharedBytes bytes_;
  FstMap map_;
  std::optional<std::vector<uint8_t>> remap_;  // none: stored bits are category ids
  std::unordered_map<std::string, std::vector<PathRow>, StringHash, std::equal_to<>> path_rows_;
  size_t path_row_count_ = 0;
  bool signed_ = false;
  bool verified_ = false;
};

}  // namespace selk::domaindb
