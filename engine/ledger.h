// The hash-chained ledger: the engine's tamper-evident record of every ended episode and every
// verdict.
//
// Each entry carries its position (`seq`), the hash of the entry before it (`prev_hash`; 64 "0" for
// the first) and its own `hash`: the lower-case hex SHA-256 of "{seq} {prev_hash} {canonical JSON of
// the payload}". Canonical JSON is the payload's JSON value with every object's keys in bytewise
// order, written compactly by the JSON layer (its string escapes and its shortest-digits doubles,
// a non-finite double as null). Any later change, removal or reordering of entries therefore shows
// up in `verify_chain`.
//
// The ledger lives in memory inside one engine for the engine's whole life and is read and appended
// under that engine's lock; it has no lock of its own. Entries are only ever appended, never
// removed. A day of checks makes tens of thousands of entries, so each is kept packed: its hash as
// 32 bytes and its payload as the canonical JSON that was hashed, with the records' key names
// written as one byte each, in large shared blocks; `entry` rebuilds an entry from that, exactly as
// it was appended. The free functions are pure and may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/serialization.h"
#include "engine/types.h"

namespace selk::engine {

// The `prev_hash` of the first entry.
inline constexpr std::string_view kGenesisHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

struct LedgerEntry {
  uint64_t seq = 0;
  std::string prev_hash;
  std::string hash;
  LedgerPayload payload;

  friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

enum class ChainProblemKind : uint8_t {
  kSequenceBreak = 0,  // `seq` is not one more than the stored entry before's (0 first)
  kLinkBreak = 1,      // `prev_hash` is not the stored entry before's `hash` (64 "0" first)
  kHashMismatch = 2,   // `hash` is not the hash of the entry's own seq, prev_hash and payload
};

struct ChainProblem {
  size_t index = 0;  // position in the list, from 0
  uint64_t seq = 0;  // as stored in that entry
  ChainProblemKind kind = ChainProblemKind::kSequenceBreak;

  friend bool operator==(const ChainProblem&, const ChainProblem&) = default;
};

struct ChainVerification {
  bool valid = true;                   // exactly when `problems` is empty
  std::vector<ChainProblem> problems;  // in entry order, within an entry in kind order

  friend bool operator==(const ChainVerification&, const ChainVerification&) = default;
};

// A copy of `value` with every object's keys in ascending bytewise order. A json::Value already
// keeps its keys so, which makes this a plain copy; it is kept as the named step of the hash.
json::Value sort_value(const json::Value& value);

// The canonical text of `value`: sorted keys, compact, the JSON layer's escapes and doubles.
std::string canonical_json(const json::Value& value);

// The canonical JSON of `payload`'s JSON value (what `ledger_payload_to_value` gives), written
// without building that value.
std::string canonical_payload_json(const LedgerPayload& payload);

// The entry hash of `seq`, `prev_hash` (used unchanged) and `payload`: 64 lower-case hex digits.
std::string compute_entry_hash(uint64_t seq, std::string_view prev_hash, const LedgerPayload& payload);

// Checks every entry against the one stored just before it and against its own hash; never stops
// early and never fails. An empty list is valid.
ChainVerification verify_chain(std::span<const LedgerEntry> entries);

// One entry as its export line: {"seq":..,"prev_hash":..,"hash":..,"payload":{..}}, compact, the
// payload in its field order (`kind` first) and the records inside it with sorted keys.
std::string export_line(const LedgerEntry& entry);

// Reads an export back: "" gives no entries; otherwise each "\n"-separated line must be an entry
// written exactly as `export_line` writes it. Anything else fails with "ledger line {n}: {reason}"
// (n from 1), whose reason is the JSON or record reading error or "not in the ledger's export
// form" (a line that reads but would be written differently: a reordered, added or re-spelt member,
// a number in another notation, a final line feed). Accepting only the writer's own bytes means no
// change to a file can pass unnoticed: it either fails here or shows in `verify_chain`. Bounded by
// the JSON parser's depth limit; never reads past the text.
[[nodiscard]] base::Result<std::vector<LedgerEntry>> read_jsonl(std::string_view text);

class Ledger {
 public:
  // Appends an entry for `payload` after the last one.
  void append(const LedgerPayload& payload);

  size_t size() const { return stored_.size(); }
  bool empty() const { return stored_.empty(); }
  // The entry at `index` (below size()), rebuilt: equal to the entry as appended.
  LedgerEntry entry(size_t index) const;
  // The last entry (the ledger is not empty).
  LedgerEntry back() const { return entry(size() - 1); }
  // Every entry, rebuilt, in order.
  std::vector<LedgerEntry> entries() const;

  // `verify_chain` of the entries, checked on their packed form.
  ChainVerification verify() const;

  // Every entry's `export_line`, joined by "\n", with none after the last; "" when empty.
  std::string export_jsonl() const;

 private:
  // Where an entry's packed payload lies.
  struct Stored {
    std::array<uint8_t, 32> hash;
    uint32_t block = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
  };
  std::string_view packed(const Stored& stored) const;
  std::string hash_text(size_t index) const;
  std::string prev_hash_text(size_t index) const;

  std::vector<Stored> stored_;
  // Packed payloads, one after another; a block is never moved once made, and a payload longer
  // than a block gets one of its own.
  std::vector<std::string> blocks_;
};

constexpr auto json_record(json::Tag<LedgerEntry>) {
  return json::record<LedgerEntry>("LedgerEntry", json::required("seq", &LedgerEntry::seq),
                                   json::required("prev_hash", &LedgerEntry::prev_hash),
                                   json::required("hash", &LedgerEntry::hash),
                                   json::required("payload", &LedgerEntry::payload));
}

}  // namespace selk::engine
