#include "engine/ledger.h"

#include <charconv>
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

const LedgerEntry& Ledger::append(LedgerPayload payload) {
  LedgerEntry entry;
  if (entries_.empty()) {
    entry.seq = 0;
    entry.prev_hash = std::string(kGenesisHash);
  } else {
    entry.seq = entries_.back().seq + 1;
    entry.prev_hash = entries_.back().hash;
  }
  entry.hash = compute_entry_hash(entry.seq, entry.prev_hash, payload);
  entry.payload = std::move(payload);
  entries_.push_back(std::move(entry));
  return entries_.back();
}

std::string Ledger::export_jsonl() const {
  std::string out;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) out += '\n';
    out += export_line(entries_[i]);
  }
  return out;
}

}  // namespace selk::engine
