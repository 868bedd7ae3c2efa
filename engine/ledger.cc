#include "engine/ledger.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "base/crypto/sha256.h"

namespace selk::engine {
namespace {

void append_decimal(std::string& out, uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// The payload's JSON value has the members below; written here in bytewise key order, which is
// what sorting that value would give (checked against the value form in the tests).
void write_canonical_payload(std::string& out, const LedgerPayload& payload) {
  json::TextWriter w(out, json::TextWriter::Style::kCompact);
  w.begin_object();
  if (const auto* v = std::get_if<VerdictPayload>(&payload)) {
    w.key("episode_id");
    w.string(v->episode_id);
    w.key("kind");
    w.string("verdict");
    w.key("rung");
    w.uint(v->rung);
    w.key("verdict");
    w.value(v->verdict);
  } else {
    const auto& e = std::get<EpisodePayload>(payload);
    w.key("episode");
    w.value(e.episode);
    w.key("kind");
    w.string("episode");
  }
  w.end_object();
}

// The packed form of a canonical payload: JSON text never holds a raw byte below 0x20 (the writer
// escapes them), so each of those bytes stands for one of the texts below, which make up much of
// every payload (the records' key names and the payload's kinds). Packing and unpacking give back
// the same bytes, so the hash over the unpacked text is the hash that was taken at append.
constexpr std::string_view kPackedTexts[] = {
    "",  // 0x00 stands for nothing
    R"("action":)",
    R"("ai_invoked":)",
    R"("ai_tier":)",
    R"("note":)",
    R"("override":)",
    R"("reason":)",
    R"("signals_used":)",
    R"("timestamp":)",
    R"("verdict_id":)",
    R"("cost":)",
    R"("overridden_at":)",
    R"("app":)",
    R"("duration_ms":)",
    R"("end_time":)",
    R"("episode_id":)",
    R"("frozen":)",
    R"("rung":)",
    R"("start_time":)",
    R"("title":)",
    R"("verdict":)",
    R"("kind":)",
    R"("episode")",
    R"("verdict")",
    "false",
    "true",
    "null",
    R"("v-)",
    R"("ep-)",
    R"("pact:)",
    R"("judge:)",
    R"(","kind":"verdict","rung":)",
};
static_assert(std::size(kPackedTexts) == 0x20);
constexpr bool packed_texts_begin_as_pack_into_expects() {
  for (size_t k = 1; k < std::size(kPackedTexts); ++k) {
    const char c = kPackedTexts[k][0];
    if (c != '"' && c != 'f' && c != 't' && c != 'n') return false;
  }
  return true;
}
static_assert(packed_texts_begin_as_pack_into_expects());

void pack_into(std::string& out, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    // Every packed text begins with one of these; most bytes are not one.
    const char c = text[at];
    if (c != '"' && c != 'f' && c != 't' && c != 'n') {
      out.push_back(c);
      ++at;
      continue;
    }
    size_t best = 0, best_size = 0;
    for (size_t k = 1; k < std::size(kPackedTexts); ++k) {
      const std::string_view t = kPackedTexts[k];
      if (t.size() > best_size && text.compare(at, t.size(), t) == 0) {
        best = k;
        best_size = t.size();
      }
    }
    if (best != 0) {
      out.push_back(static_cast<char>(best));
      at += best_size;
    } else {
      out.push_back(text[at++]);
    }
  }
}

std::string unpack(std::string_view packed) {
  std::string out;
  out.reserve(packed.size() * 2);
  for (char c : packed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < std::size(kPackedTexts)) {
      out += kPackedTexts[byte];
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// New blocks of packed payloads are this large: few enough allocations, little left unused.
constexpr size_t kBlockBytes = 256 * 1024;

base::Sha256Digest entry_digest(uint64_t seq, std::string_view prev_hash, std::string_view canonical) {
  std::string head;
  append_decimal(head, seq);
  head += ' ';
  head += prev_hash;
  head += ' ';
  base::Sha256 sha;
  sha.update(head);
  sha.update(canonical);
  return sha.finish();
}

}  // namespace

json::Value sort_value(const json::Value& value) { return value; }

std::string canonical_json(const json::Value& value) { return json::to_compact_text(sort_value(value)); }

std::string canonical_payload_json(const LedgerPayload& payload) {
  std::string out;
  write_canonical_payload(out, payload);
  return out;
}

std::string compute_entry_hash(uint64_t seq, std::string_view prev_hash, const LedgerPayload& payload) {
  std::string text;
  text.reserve(1024);
  append_decimal(text, seq);
  text += ' ';
  text += prev_hash;
  text += ' ';
  write_canonical_payload(text, payload);
  base::Sha256Digest digest = base::sha256(std::string_view(text));
  return base::hex_lower(digest);
}

ChainVerification verify_chain(std::span<const LedgerEntry> entries) {
  ChainVerification result;
  uint64_t expected_seq = 0;
  std::string_view expected_prev = kGenesisHash;
  for (size_t i = 0; i < entries.size(); ++i) {
    const LedgerEntry& entry = entries[i];
    if (entry.seq != expected_seq)
      result.problems.push_back({i, entry.seq, ChainProblemKind::kSequenceBreak});
    if (entry.prev_hash != expected_prev)
      result.problems.push_back({i, entry.seq, ChainProblemKind::kLinkBreak});
    if (entry.hash != compute_entry_hash(entry.seq, entry.prev_hash, entry.payload)) {
      result.problems.push_back({i, entry.seq, ChainProblemKind::kHashMismatch});
    }
    // What was stored, not what should have been: one damaged entry is reported once.
    expected_seq = entry.seq + 1;
    expected_prev = entry.hash;
  }
  result.valid = result.problems.empty();
  return result;
}

std::string export_line(const LedgerEntry& entry) { return json::to_compact_text(entry); }

base::Result<std::vector<LedgerEntry>> read_jsonl(std::string_view text) {
  std::vector<LedgerEntry> entries;
  if (text.empty()) return entries;
  size_t line_number = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    ++line_number;
    std::string prefix = "ledger line " + std::to_string(line_number) + ": ";
    auto value = json::parse(line);
    if (!value.ok()) return value.error().prefixed(prefix);
    auto entry = json::from_value<LedgerEntry>(*value);
    if (!entry.ok()) return entry.error().prefixed(prefix);
    if (export_line(*entry) != line) return base::Error(prefix + "not in the ledger's export form");
    entries.push_back(std::move(entry).value());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return entries;
}

void Ledger::append(const LedgerPayload& payload) {
  const size_t seq = stored_.size();
  const std::string canonical = canonical_payload_json(payload);
  Stored stored;
  stored.hash = entry_digest(seq, prev_hash_text(seq), canonical);
  std::string packed;
  pack_into(packed, canonical);
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < packed.size()) {
    blocks_.emplace_back().reserve(std::max(kBlockBytes, packed.size()));
  }
  std::string& block = blocks_.back();
  stored.block = static_cast<uint32_t>(blocks_.size() - 1);
  stored.offset = static_cast<uint32_t>(block.size());
  stored.size = static_cast<uint32_t>(packed.size());
  block += packed;
  stored_.push_back(stored);
}

std::string_view Ledger::packed(const Stored& stored) const {
  return std::string_view(blocks_[stored.block]).substr(stored.offset, stored.size);
}

std::string Ledger::hash_text(size_t index) const { return base::hex_lower(stored_[index].hash); }

std::string Ledger::prev_hash_text(size_t index) const {
  return index == 0 ? std::string(kGenesisHash) : hash_text(index - 1);
}

LedgerEntry Ledger::entry(size_t index) const {
  LedgerEntry entry;
  entry.seq = index;
  entry.prev_hash = prev_hash_text(index);
  entry.hash = hash_text(index);
  // The text is the ledger's own canonical JSON of a payload, so it reads back.
  entry.payload =
      json::from_value<LedgerPayload>(json::parse(unpack(packed(stored_[index]))).value()).value();
  return entry;
}

std::vector<LedgerEntry> Ledger::entries() const {
  std::vector<LedgerEntry> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(entry(i));
  return out;
}

ChainVerification Ledger::verify() const {
  // Positions and links are the packed form's own (an entry's seq is its index, its prev_hash the
  // hash before it), so only each hash against its payload can differ.
  ChainVerification result;
  for (size_t i = 0; i < size(); ++i) {
    if (entry_digest(i, prev_hash_text(i), unpack(packed(stored_[i]))) != stored_[i].hash) {
      result.problems.push_back({i, i, ChainProblemKind::kHashMismatch});
    }
  }
  result.valid = result.problems.empty();
  return result;
}

std::string Ledger::export_jsonl() const {
  std::string out;
  for (size_t i = 0; i < size(); ++i) {
    if (i > 0) out += '\n';
    out += export_line(entry(i));
  }
  return out;
}

}  // namespace selk::engine
