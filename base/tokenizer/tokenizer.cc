#include "base/tokenizer/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/json.h"
#include "base/normalization.h"
#include "base/tokenizer/regex.h"
#include "base/tokenizer/token_table.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::base::tokenizer {
namespace {

using json::Value;

// The original bytes one byte of a working text stands for: always whole characters.
struct Align {
  uint32_t begin;
  uint32_t end;
};

// A working text with, for each of its bytes, the original bytes it came from.
struct Normalized {
  std::string text;
  std::vector<Align> align;

  void append(std::string_view bytes, Align a) {
    text.append(bytes);
    align.insert(align.end(), bytes.size(), a);
  }
  void append_from(const Normalized& other, size_t b, size_t e) {
    text.append(other.text, b, e - b);
    align.insert(align.end(), other.align.begin() + static_cast<std::ptrdiff_t>(b),
                 other.align.begin() + static_cast<std::ptrdiff_t>(e));
  }
  Normalized slice(size_t b, size_t e) const {
    Normalized n;
    n.append_from(*this, b, e);
    return n;
  }
  // The original range of the working bytes [b, e), e > b.
  Align original(size_t b, size_t e) const { return {align[b].begin, align[e - 1].end}; }
};

// The characters of a well-formed text with the byte offset of each (and of the end).
struct Chars {
  std::u32string cps;
  std::vector<uint32_t> offsets;
};
Chars decode(std::string_view text) {
  Chars c;
  c.cps.reserve(text.size());
  c.offsets.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_utf8_at(text, i);
    c.cps.push_back(d.value);
    c.offsets.push_back(static_cast<uint32_t>(i));
    i += d.length;
  }
  c.offsets.push_back(static_cast<uint32_t>(text.size()));
  return c;
}

struct ByteRange {
  size_t begin;
  size_t end;
};

// A string or a regular expression, as `pattern` members name them.
struct Pattern {
  std::string literal;
  std::optional<Regex> regex;

  // Every match, left to right, as byte ranges of `text` (well-formed UTF-8).
  Result<std::vector<ByteRange>> find(std::string_view text) const {
    std::vector<ByteRange> out;
    if (!regex) {
      for (size_t at = text.find(literal); at != std::string_view::npos;
           at = text.find(literal, at + literal.size())) {
        out.push_back({at, at + literal.size()});
      }
      return out;
    }
    const Chars chars = decode(text);
    SELK_ASSIGN_OR_RETURN(std::vector<Regex::Match> matches, regex->find_all(chars.cps));
    out.reserve(matches.size());
    for (const Regex::Match& m : matches) out.push_back({chars.offsets[m.begin], chars.offsets[m.end]});
    return out;
  }
};

struct NormStep {
  enum Kind { kNfc, kReplace, kPrepend, kStrip };
  Kind kind = kNfc;
  Pattern pattern;
  std::string content;
  bool left = false, right = false;
};

enum class Behavior { kRemoved, kIsolated, kMergedWithPrevious, kMergedWithNext, kContiguous };

struct PreStep {
  enum Kind { kByteLevel, kSplit };
  Kind kind = kSplit;
  bool add_prefix_space = false;
  bool use_regex = false;
  Pattern pattern;
  Behavior behavior = Behavior::kIsolated;
  bool invert = false;
};

struct Added {
  std::string content;
  uint32_t id = 0;
  bool special = false, single_word = false, lstrip = false, rstrip = false, normalized = false;
};

// GPT-2's alphabet: each byte as one printable code point.
const std::array<std::string, 256>& byte_level_chars() {
  static const std::array<std::string, 256> chars = [] {
    std::array<std::string, 256> a;
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255);
      a[static_cast<size_t>(b)] = encode_utf8(printable ? static_cast<char32_t>(b) : next++);
    }
    return a;
  }();
  return chars;
}

const Regex& gpt2_pattern() {
  static const Regex r =
      *Regex::compile(R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)");
  return r;
}

// A piece of the text on its way through: an added token already found, or text still to encode.
struct Segment {
  std::optional<Token> token;
  Normalized text;
};

}  // namespace

struct Tokenizer::Tables {
  StringTable vocab;
  MergeTable merges;
  std::vector<Added> added;
  // Indices into `added` by first byte, longest content first; [0] looked for in the text as
  // given, [1] in the normalized text.
  std::array<std::array<std::vector<uint32_t>, 256>, 2> added_index;
  std::unordered_map<std::string, uint32_t> added_ids;
  std::vector<NormStep> normalizer;
  std::vector<PreStep> pre;
  bool byte_level = false;
  bool byte_fallback = false, fuse_unk = false, ignore_merges = false;
  std::optional<uint32_t> unk;
  std::string prefix, suffix;
  std::array<std::optional<uint32_t>, 256> fallback_ids;
  size_t count = 0;

  std::optional<uint32_t> vocab_id(std::string_view s) const { return vocab.find(s); }

  Status split_added(const Normalized& s, int pass, std::vector<Segment>& out) const;
  Status normalize(Normalized& n) const;
  Status pre_tokenize(Normalized n, std::vector<Normalized>& out) const;
  Status encode_word(const Normalized& piece, std::vector<Token>& out) const;
};

namespace {

using Tables = Tokenizer::Tables;

size_t previous_char_start(std::string_view text, size_t at) {
  size_t i = at - 1;
  while (i > 0 && at - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

Normalized nfc(const Normalized& in) {
  Normalized out;
  out.text.reserve(in.text.size());
  out.align.reserve(in.align.size());
  const std::string& t = in.text;
  size_t i = 0;
  while (i < t.size()) {
    // A segment runs from one boundary to the next; only segments that change lose their
    // finer alignment.
    size_t e = i + decode_utf8_at(t, i).length;
    bool simple = static_cast<unsigned char>(t[i]) < 0x80;
    while (e < t.size()) {
      const DecodedChar d = decode_utf8_at(t, e);
      if (is_nfc_boundary_before(d.value)) break;
      simple = false;
      e += d.length;
    }
    if (!simple) {
      const std::string_view seg(t.data() + i, e - i);
      const std::string composed = to_nfc(seg);
      if (composed != seg) {
        out.append(composed, in.original(i, e));
        i = e;
        continue;
      }
    }
    out.append_from(in, i, e);
    i = e;
  }
  return out;
}

Result<Normalized> replace(const Normalized& in, const NormStep& step) {
  SELK_ASSIGN_OR_RETURN(std::vector<ByteRange> matches, step.pattern.find(in.text));
  Normalized out;
  size_t at = 0;
  for (const ByteRange& m : matches) {
    out.append_from(in, at, m.begin);
    if (m.end > m.begin) {
      out.append(step.content, in.original(m.begin, m.end));
    } else if (!in.text.empty() && !step.content.empty()) {
      const size_t c = m.begin < in.text.size() ? m.begin : previous_char_start(in.text, in.text.size());
      out.append(step.content, in.align[c]);
    }
    at = m.end;
  }
  out.append_from(in, at, in.text.size());
  return out;
}

Normalized strip(const Normalized& in, bool left, bool right) {
  size_t b = 0, e = in.text.size();
  if (left) {
    while (b < e) {
      const DecodedChar d = decode_utf8_at(in.text, b);
      if (!is_white_space(d.value)) break;
      b += d.length;
    }
  }
  if (right) {
    while (e > b) {
      const size_t p = previous_char_start(in.text, e);
      if (!is_white_space(decode_utf8_at(in.text, p).value)) break;
      e = p;
    }
  }
  return in.slice(b, e);
}

// Splits `in` at the matches of a pattern the way each behaviour asks; empty pieces are dropped.
Status split(const Normalized& in, const std::vector<ByteRange>& matches, Behavior behavior, bool invert,
             std::vector<Normalized>& out) {
  struct Part {
    ByteRange range;
    bool is_match;
  };
  std::vector<Part> parts;
  size_t prev = 0;
  for (const ByteRange& m : matches) {
    if (prev != m.begin) parts.push_back({{prev, m.begin}, false});
    parts.push_back({m, true});
    prev = m.end;
  }
  if (prev != in.text.size()) parts.push_back({{prev, in.text.size()}, false});
  if (invert) {
    for (Part& p : parts) p.is_match = !p.is_match;
  }
  std::vector<ByteRange> pieces;
  switch (behavior) {
    case Behavior::kRemoved:
      for (const Part& p : parts) {
        if (!p.is_match) pieces.push_back(p.range);
      }
      break;
    case Behavior::kIsolated:
      for (const Part& p : parts) pieces.push_back(p.range);
      break;
    case Behavior::kMergedWithPrevious: {
      bool previous_match = false;
      for (const Part& p : parts) {
        if (p.is_match && !previous_match && !pieces.empty()) {
          pieces.back().end = p.range.end;
        } else {
          pieces.push_back(p.range);
        }
        previous_match = p.is_match;
      }
      break;
    }
    case Behavior::kMergedWithNext: {
      bool next_match = false;
      for (size_t k = parts.size(); k-- > 0;) {
        const Part& p = parts[k];
        if (p.is_match && !next_match && !pieces.empty()) {
          pieces.back().begin = p.range.begin;
        } else {
          pieces.push_back(p.range);
        }
        next_match = p.is_match;
      }
      std::reverse(pieces.begin(), pieces.end());
      break;
    }
    case Behavior::kContiguous: {
      bool previous_match = false;
      for (size_t k = 0; k < parts.size(); ++k) {
        const Part& p = parts[k];
        if (k > 0 && p.is_match == previous_match) {
          pieces.back().end = p.range.end;
        } else {
          pieces.push_back(p.range);
        }
        previous_match = p.is_match;
      }
      break;
    }
  }
  for (const ByteRange& r : pieces) {
    if (r.end > r.begin) out.push_back(in.slice(r.begin, r.end));
  }
  return ok_status();
}

}  // namespace

Status Tables::split_added(const Normalized& s, int pass, std::vector<Segment>& out) const {
  const std::string& t = s.text;
  const auto& index = added_index[static_cast<size_t>(pass)];
  size_t start_offset = 0;
  size_t i = 0;
  while (i < t.size()) {
    const Added* found = nullptr;
    for (uint32_t k : index[static_cast<unsigned char>(t[i])]) {
      const Added& a = added[k];
      if (t.compare(i, a.content.size(), a.content) == 0) {
        found = &a;
        break;
      }
    }
    if (found == nullptr) {
      ++i;
      continue;
    }
    size_t start = i, stop = i + found->content.size();
    if (found->single_word) {
      const bool word_before =
          start > 0 && is_word_char(decode_utf8_at(t, previous_char_start(t, start)).value);
      const bool word_after = stop < t.size() && is_word_char(decode_utf8_at(t, stop).value);
      if (word_before || word_after) {
        ++i;
        continue;
      }
    }
    if (found->lstrip) {
      while (start > start_offset) {
        const size_t p = previous_char_start(t, start);
        if (p < start_offset || !is_white_space(decode_utf8_at(t, p).value)) break;
        start = p;
      }
    }
    if (found->rstrip) {
      while (stop < t.size()) {
        const DecodedChar d = decode_utf8_at(t, stop);
        if (!is_white_space(d.value)) break;
        stop += d.length;
      }
    }
    if (start_offset < start) out.push_back({std::nullopt, s.slice(start_offset, start)});
    const Align a = s.original(start, stop);
    out.push_back({Token{found->id, a.begin, a.end}, {}});
    start_offset = stop;
    i = stop;
  }
  if (start_offset < t.size()) out.push_back({std::nullopt, s.slice(start_offset, t.size())});
  return ok_status();
}

Status Tables::normalize(Normalized& n) const {
  for (const NormStep& step : normalizer) {
    switch (step.kind) {
      case NormStep::kNfc:
        n = nfc(n);
        break;
      case NormStep::kReplace: {
        SELK_ASSIGN_OR_RETURN(n, replace(n, step));
        break;
      }
      case NormStep::kPrepend:
        if (!n.text.empty()) {
          Normalized p;
          p.append(step.content, n.align[0]);
          p.append_from(n, 0, n.text.size());
          n = std::move(p);
        }
        break;
      case NormStep::kStrip:
        n = strip(n, step.left, step.right);
        break;
    }
  }
  return ok_status();
}

Status Tables::pre_tokenize(Normalized n, std::vector<Normalized>& out) const {
  std::vector<Normalized> pieces;
  pieces.push_back(std::move(n));
  for (const PreStep& step : pre) {
    std::vector<Normalized> next;
    for (Normalized& piece : pieces) {
      if (step.kind == PreStep::kByteLevel) {
        if (step.add_prefix_space && !piece.text.empty() && piece.text[0] != ' ') {
          Normalized p;
          p.append(" ", piece.align[0]);
          p.append_from(piece, 0, piece.text.size());
          piece = std::move(p);
        }
        if (!step.use_regex) {
          next.push_back(std::move(piece));
          continue;
        }
        const Chars chars = decode(piece.text);
        Result<std::vector<Regex::Match>> found = gpt2_pattern().find_all(chars.cps);
        if (!found.ok()) return found.error();
        std::vector<ByteRange> matches;
        for (const Regex::Match& m : *found)
          matches.push_back({chars.offsets[m.begin], chars.offsets[m.end]});
        SELK_TRY(split(piece, matches, Behavior::kIsolated, false, next));
        continue;
      }
      SELK_ASSIGN_OR_RETURN(std::vector<ByteRange> matches, step.pattern.find(piece.text));
      SELK_TRY(split(piece, matches, step.behavior, step.invert, next));
    }
    pieces = std::move(next);
  }
  for (Normalized& p : pieces) {
    if (!p.text.empty()) out.push_back(std::move(p));
  }
  return ok_status();
}

Status Tables::encode_word(const Normalized& piece, std::vector<Token>& out) const {
  struct Unit {
    std::string_view text;  // the unit in the model's alphabet
    std::string_view raw;   // its bytes in the piece
    uint32_t begin, end;
  };
  std::vector<Unit> units;
  const auto& alphabet = byte_level_chars();
  const std::string& t = piece.text;
  if (byte_level) {
    units.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
      units.push_back({alphabet[static_cast<unsigned char>(t[i])], std::string_view(t).substr(i, 1),
                       static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)});
    }
  } else {
    for (size_t i = 0; i < t.size();) {
      const size_t len = decode_utf8_at(t, i).length;
      const std::string_view u = std::string_view(t).substr(i, len);
      units.push_back({u, u, static_cast<uint32_t>(i), static_cast<uint32_t>(i + len)});
      i += len;
    }
  }
  auto emit = [&](uint32_t id, uint32_t b, uint32_t e) {
    const Align a = piece.original(b, e);
    out.push_back({id, a.begin, a.end});
  };
  if (ignore_merges) {
    std::string whole;
    for (const Unit& u : units) whole.append(u.text);
    if (auto id = vocab_id(whole)) {
      emit(*id, 0, static_cast<uint32_t>(t.size()));
      return ok_status();
    }
  }

  struct Symbol {
    uint32_t id;
    uint32_t begin, end;
    int prev, next;
    bool alive;
  };
  std::vector<Symbol> symbols;
  symbols.reserve(units.size());
  std::string key;
  bool previous_unk = false;
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    key.clear();
    if (i > 0) key += prefix;
    key.append(u.text);
    if (i + 1 == units.size()) key += suffix;
    if (auto id = vocab_id(key)) {
      symbols.push_back({*id, u.begin, u.end, 0, 0, true});
      previous_unk = false;
      continue;
    }
    if (byte_fallback) {
      bool all = true;
      for (char b : u.raw) all = all && fallback_ids[static_cast<unsigned char>(b)].has_value();
      if (all) {
        for (char b : u.raw)
          symbols.push_back({*fallback_ids[static_cast<unsigned char>(b)], u.begin, u.end, 0, 0, true});
        previous_unk = false;
        continue;
      }
    }
    if (!unk) {
      std::string shown = to_valid_utf8(u.raw);
      return Error("the tokenizer's vocabulary cannot spell `" + shown + "` and has no unknown token");
    }
    if (fuse_unk && previous_unk) {
      symbols.back().end = u.end;
    } else {
      symbols.push_back({*unk, u.begin, u.end, 0, 0, true});
    }
    previous_unk = true;
  }
  const int n = static_cast<int>(symbols.size());
  for (int k = 0; k < n; ++k) {
    symbols[static_cast<size_t>(k)].prev = k - 1;
    symbols[static_cast<size_t>(k)].next = k + 1 < n ? k + 1 : -1;
  }

  struct Candidate {
    uint32_t rank;
    int pos;
    uint32_t id;
    bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
  };
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
  auto consider = [&](int left) {
    if (left < 0) return;
    const Symbol& a = symbols[static_cast<size_t>(left)];
    if (a.next < 0) return;
    const Symbol& b = symbols[static_cast<size_t>(a.next)];
    if (const MergeTable::Target* m = merges.find(a.id, b.id)) queue.push({m->rank, left, m->id});
  };
  for (int k = 0; k + 1 < n; ++k) consider(k);
  while (!queue.empty()) {
    const Candidate c = queue.top();
    queue.pop();
    Symbol& a = symbols[static_cast<size_t>(c.pos)];
    if (!a.alive || a.next < 0) continue;
    Symbol& b = symbols[static_cast<size_t>(a.next)];
    const MergeTable::Target* m = merges.find(a.id, b.id);
    if (m == nullptr || m->id != c.id) continue;
    a.id = c.id;
    a.end = b.end;
    b.alive = false;
    a.next = b.next;
    if (b.next >= 0) symbols[static_cast<size_t>(b.next)].prev = c.pos;
    consider(a.prev);
    consider(c.pos);
  }
  for (int k = n > 0 ? 0 : -1; k >= 0; k = symbols[static_cast<size_t>(k)].next) {
    const Symbol& s = symbols[static_cast<size_t>(k)];
    emit(s.id, s.begin, s.end);
  }
  return ok_status();
}

Result<std::vector<Token>> Tokenizer::encode(std::string_view text) const {
  std::vector<Token> out;
  if (text.size() >= UINT32_MAX) return Error("the text is too long to encode");
  Normalized whole;
  whole.text.reserve(text.size());
  whole.align.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_utf8_at(text, i);
    const Align a{static_cast<uint32_t>(i), static_cast<uint32_t>(i + d.length)};
    if (d.valid) {
      whole.append(text.substr(i, d.length), a);
    } else {
      whole.append("\xEF\xBF\xBD", a);
    }
    i += d.length;
  }
  std::vector<Segment> raw;
  SELK_TRY(tables_->split_added(whole, 0, raw));
  for (Segment& seg : raw) {
    if (seg.token) {
      out.push_back(*seg.token);
      continue;
    }
    SELK_TRY(tables_->normalize(seg.text));
    std::vector<Segment> parts;
    SELK_TRY(tables_->split_added(seg.text, 1, parts));
    for (Segment& part : parts) {
      if (part.token) {
        out.push_back(*part.token);
        continue;
      }
      std::vector<Normalized> words;
      SELK_TRY(tables_->pre_tokenize(std::move(part.text), words));
      for (const Normalized& w : words) SELK_TRY(tables_->encode_word(w, out));
    }
  }
  return out;
}

std::optional<uint32_t> Tokenizer::token_id(std::string_view content) const {
  if (auto it = tables_->added_ids.find(std::string(content)); it != tables_->added_ids.end())
    return it->second;
  return tables_->vocab_id(content);
}

size_t Tokenizer::size() const { return tables_->count; }

// ---------------------------------------------------------------------------------------------
// Reading tokenizer.json

namespace {

Error unsupported(std::string_view what, std::string_view type) {
  return Error("unsupported " + std::string(what) + " type `" + std::string(type) + "`");
}

Result<bool> bool_member(const json::Object& o, std::string_view where, std::string_view key, bool fallback) {
  const Value* v = o.find(key);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_bool())
    return Error("the " + std::string(where) + " member `" + std::string(key) + "` must be true or false");
  return v->as_bool();
}

Result<std::string> string_member(const json::Object& o, std::string_view where, std::string_view key) {
  const Value* v = o.find(key);
  if (v == nullptr || !v->is_string()) {
    return Error("the " + std::string(where) + " needs the text member `" + std::string(key) + "`");
  }
  return v->as_string();
}

Result<Pattern> pattern_member(const json::Object& o, std::string_view where) {
  const Value* v = o.find("pattern");
  const json::Object* p = v != nullptr ? v->object_if() : nullptr;
  if (p == nullptr || p->size() != 1)
    return Error("the " + std::string(where) + " needs a `pattern` with `String` or `Regex`");
  Pattern out;
  if (const Value* s = p->find("String"); s != nullptr && s->is_string()) {
    if (s->as_string().empty()) return Error("the " + std::string(where) + " pattern is empty");
    out.literal = s->as_string();
    return out;
  }
  if (const Value* r = p->find("Regex"); r != nullptr && r->is_string()) {
    SELK_ASSIGN_OR_RETURN(Regex regex, Regex::compile(r->as_string()));
    out.regex = std::move(regex);
    return out;
  }
  return Error("the " + std::string(where) + " needs a `pattern` with `String` or `Regex`");
}

const std::string* type_of(const Value& v) {
  const Value* t = v.find("type");
  return t != nullptr ? t->string_if() : nullptr;
}

constexpr int kMaxSequenceDepth = 8;

Status read_normalizer(const Value& v, std::vector<NormStep>& out, int depth) {
  if (v.is_null()) return ok_status();
  const std::string* type = type_of(v);
  if (!v.is_object() || type == nullptr) return Error("the normalizer needs a `type`");
  if (depth > kMaxSequenceDepth) return Error("the normalizer's sequences are nested too deeply");
  const json::Object& o = v.as_object();
  NormStep step;
  if (*type == "Sequence") {
    const Value* list = o.find("normalizers");
    if (list == nullptr || !list->is_array()) return Error("the normalizer `Sequence` needs `normalizers`");
    for (const Value& k : list->as_array()) SELK_TRY(read_normalizer(k, out, depth + 1));
    return ok_status();
  } else if (*type == "NFC") {
    step.kind = NormStep::kNfc;
  } else if (*type == "Replace") {
    step.kind = NormStep::kReplace;
    SELK_ASSIGN_OR_RETURN(step.pattern, pattern_member(o, "normalizer `Replace`"));
    SELK_ASSIGN_OR_RETURN(step.content, string_member(o, "normalizer `Replace`", "content"));
  } else if (*type == "Prepend") {
    step.kind = NormStep::kPrepend;
    SELK_ASSIGN_OR_RETURN(step.content, string_member(o, "normalizer `Prepend`", "prepend"));
  } else if (*type == "Strip") {
    step.kind = NormStep::kStrip;
    SELK_ASSIGN_OR_RETURN(step.left, bool_member(o, "normalizer `Strip`", "strip_left", true));
    SELK_ASSIGN_OR_RETURN(step.right, bool_member(o, "normalizer `Strip`", "strip_right", true));
  } else {
    return unsupported("normalizer", *type);
  }
  out.push_back(std::move(step));
  return ok_status();
}

Status read_pre_tokenizer(const Value& v, std::vector<PreStep>& out, int depth) {
  if (v.is_null()) return ok_status();
  const std::string* type = type_of(v);
  if (!v.is_object() || type == nullptr) return Error("the pre_tokenizer needs a `type`");
  if (depth > kMaxSequenceDepth) return Error("the pre_tokenizer's sequences are nested too deeply");
  const json::Object& o = v.as_object();
  if (!out.empty() && out.back().kind == PreStep::kByteLevel) {
    return Error("the pre_tokenizer has a step after `ByteLevel`, which is not supported");
  }
  PreStep step;
  if (*type == "Sequence") {
    const Value* list = o.find("pretokenizers");
    if (list == nullptr || !list->is_array())
      return Error("the pre_tokenizer `Sequence` needs `pretokenizers`");
    for (const Value& k : list->as_array()) SELK_TRY(read_pre_tokenizer(k, out, depth + 1));
    return ok_status();
  } else if (*type == "ByteLevel") {
    step.kind = PreStep::kByteLevel;
    SELK_ASSIGN_OR_RETURN(step.add_prefix_space,
                          bool_member(o, "pre_tokenizer `ByteLevel`", "add_prefix_space", true));
    SELK_ASSIGN_OR_RETURN(step.use_regex, bool_member(o, "pre_tokenizer `ByteLevel`", "use_regex", true));
    SELK_ASSIGN_OR_RETURN(bool trim, bool_member(o, "pre_tokenizer `ByteLevel`", "trim_offsets", true));
    (void)trim;  // trims offsets only in post-processing, which is never applied
  } else if (*type == "Split") {
    step.kind = PreStep::kSplit;
    SELK_ASSIGN_OR_RETURN(step.pattern, pattern_member(o, "pre_tokenizer `Split`"));
    SELK_ASSIGN_OR_RETURN(step.invert, bool_member(o, "pre_tokenizer `Split`", "invert", false));
    SELK_ASSIGN_OR_RETURN(std::string behavior, string_member(o, "pre_tokenizer `Split`", "behavior"));
    static constexpr std::pair<std::string_view, Behavior> kBehaviors[] = {
        {"Removed", Behavior::kRemoved},
        {"Isolated", Behavior::kIsolated},
        {"MergedWithPrevious", Behavior::kMergedWithPrevious},
        {"MergedWithNext", Behavior::kMergedWithNext},
        {"Contiguous", Behavior::kContiguous},
    };
    bool known = false;
    for (const auto& [name, b] : kBehaviors) {
      if (name == behavior) {
        step.behavior = b;
        known = true;
      }
    }
    if (!known) return Error("unsupported pre_tokenizer `Split` behavior `" + behavior + "`");
  } else {
    return unsupported("pre_tokenizer", *type);
  }
  out.push_back(std::move(step));
  return ok_status();
}

Result<uint32_t> id_of(const Value& v, std::string_view what) {
  if (v.kind() != json::Kind::kUint || v.as_uint() > UINT32_MAX) {
    return Error("the tokenizer's " + std::string(what) + " has an id that is not a whole number below 2^32");
  }
  return static_cast<uint32_t>(v.as_uint());
}

Status read_added(const Value& v, std::vector<Added>& out) {
  if (v.is_null()) return ok_status();
  if (!v.is_array()) return Error("the tokenizer's `added_tokens` must be a list");
  for (const Value& t : v.as_array()) {
    const json::Object* o = t.object_if();
    if (o == nullptr) return Error("the tokenizer's `added_tokens` must hold objects");
    Added a;
    const Value* id = o->find("id");
    if (id == nullptr) return Error("an added token has no `id`");
    SELK_ASSIGN_OR_RETURN(a.id, id_of(*id, "added token"));
    SELK_ASSIGN_OR_RETURN(a.content, string_member(*o, "added token", "content"));
    if (a.content.empty()) return Error("an added token has an empty `content`");
    SELK_ASSIGN_OR_RETURN(a.special, bool_member(*o, "added token", "special", false));
    SELK_ASSIGN_OR_RETURN(a.single_word, bool_member(*o, "added token", "single_word", false));
    SELK_ASSIGN_OR_RETURN(a.lstrip, bool_member(*o, "added token", "lstrip", false));
    SELK_ASSIGN_OR_RETURN(a.rstrip, bool_member(*o, "added token", "rstrip", false));
    SELK_ASSIGN_OR_RETURN(a.normalized, bool_member(*o, "added token", "normalized", !a.special));
    out.push_back(std::move(a));
  }
  return ok_status();
}

// The model object, read member by member; vocab and merges stream into the tables.
struct ModelReader {
  std::string type;
  bool saw_vocab = false, saw_merges = false;
  std::vector<std::pair<std::string, std::string>> merges;
  std::optional<std::string> unk_token;
  std::vector<uint32_t> ids;  // for finding a repeated id
  size_t merge_count = 0;
  std::string joined;  // scratch for the merged text
  // The continuing_subword_prefix the merges were resolved with, once they were.
  std::optional<std::string> resolved_prefix;
};

Status resolve_merge(Tables& t, std::string_view a, std::string_view b, size_t rank, std::string& joined) {
  auto ia = t.vocab_id(a), ib = t.vocab_id(b);
  if (!ia || !ib) {
    return Error("the merge `" + std::string(a) + " " + std::string(b) +
                 "` names a token the vocabulary lacks");
  }
  joined.assign(a);
  if (!t.prefix.empty() && b.substr(0, t.prefix.size()) == t.prefix) {
    joined.append(b.substr(t.prefix.size()));
  } else {
    joined.append(b);
  }
  auto ij = t.vocab_id(joined);
  if (!ij)
    return Error("the merge `" + std::string(a) + " " + std::string(b) +
                 "` makes a token the vocabulary lacks");
  if (rank > UINT32_MAX) return Error("the tokenizer has too many merges");
  t.merges.insert(*ia, *ib, {static_cast<uint32_t>(rank), *ij});
  return ok_status();
}

// Resolves a merge at once when the vocabulary has been read (as it has in files as written),
// else keeps its texts for the end of the model.
Status add_merge(Tables& t, ModelReader& m, std::string_view a, std::string_view b) {
  if (!m.saw_vocab) {
    m.merges.emplace_back(std::string(a), std::string(b));
    return ok_status();
  }
  m.resolved_prefix = t.prefix;
  return resolve_merge(t, a, b, m.merge_count++, m.joined);
}

Status read_model(json::TextReader& r, Tables& t, ModelReader& m) {
  SELK_TRY(r.begin_object());
  std::string_view key;
  size_t key_offset = 0;
  for (bool first = true;; first = false) {
    SELK_ASSIGN_OR_RETURN(bool more, r.next_member(first, key, key_offset));
    if (!more) break;
    const std::string name(key);
    if (name == "vocab") {
      m.saw_vocab = true;
      SELK_TRY(r.begin_object());
      std::string_view token;
      size_t token_offset = 0;
      Value id;
      std::string content;
      for (bool f = true;; f = false) {
        SELK_ASSIGN_OR_RETURN(bool again, r.next_member(f, token, token_offset));
        if (!again) break;
        content.assign(token);
        SELK_TRY(r.read_value(id));
        Result<uint32_t> n = id_of(id, "vocabulary");
        if (!n.ok()) return r.error_at(token_offset, n.error().message());
        if (!t.vocab.insert(content, *n)) {
          return r.error_at(token_offset, "the tokenizer's vocabulary holds one token twice");
        }
        m.ids.push_back(*n);
      }
    } else if (name == "merges") {
      m.saw_merges = true;
      SELK_TRY(r.begin_array());
      Value item;
      for (bool f = true;; f = false) {
        SELK_ASSIGN_OR_RETURN(bool again, r.next_element(f));
        if (!again) break;
        const size_t at = r.offset();
        SELK_TRY(r.read_value(item));
        if (const std::string* s = item.string_if()) {
          const size_t space = s->find(' ');
          if (space == std::string::npos || space == 0 || space + 1 == s->size() ||
              s->find(' ', space + 1) != std::string::npos) {
            return r.error_at(at, "a merge must be two tokens separated by one blank");
          }
          SELK_TRY(
              add_merge(t, m, std::string_view(*s).substr(0, space), std::string_view(*s).substr(space + 1)));
        } else if (const json::Array* a = item.array_if();
                   a != nullptr && a->size() == 2 && (*a)[0].is_string() && (*a)[1].is_string()) {
          SELK_TRY(add_merge(t, m, (*a)[0].as_string(), (*a)[1].as_string()));
        } else {
          return r.error_at(at, "a merge must be a text or a pair of texts");
        }
      }
    } else {
      const size_t at = r.offset();
      Value v;
      SELK_TRY(r.read_value(v));
      auto flag = [&](bool& out) -> Status {
        if (v.is_null()) return ok_status();
        if (!v.is_bool()) return r.error_at(at, "the model member `" + name + "` must be true or false");
        out = v.as_bool();
        return ok_status();
      };
      auto text = [&](std::string& out) -> Status {
        if (v.is_null()) return ok_status();
        if (!v.is_string()) return r.error_at(at, "the model member `" + name + "` must be a text");
        out = v.as_string();
        return ok_status();
      };
      if (name == "type") {
        SELK_TRY(text(m.type));
      } else if (name == "byte_fallback") {
        SELK_TRY(flag(t.byte_fallback));
      } else if (name == "fuse_unk") {
        SELK_TRY(flag(t.fuse_unk));
      } else if (name == "ignore_merges") {
        SELK_TRY(flag(t.ignore_merges));
      } else if (name == "continuing_subword_prefix") {
        SELK_TRY(text(t.prefix));
        if (m.resolved_prefix && *m.resolved_prefix != t.prefix) {
          return r.error_at(at, "the model's `continuing_subword_prefix` must come before its merges");
        }
      } else if (name == "end_of_word_suffix") {
        SELK_TRY(text(t.suffix));
      } else if (name == "unk_token") {
        std::string u;
        SELK_TRY(text(u));
        if (!v.is_null()) m.unk_token = u;
      } else if (name == "dropout") {
        if (!v.is_null() && !(v.is_number() && v.as_double() == 0.0)) {
          return r.error_at(at, "unsupported model dropout (only null or 0)");
        }
      }
    }
  }
  return ok_status();
}

Status finish_model(Tables& t, ModelReader& m) {
  if (m.type.empty() && !m.saw_merges) return Error("the tokenizer's model has no `type`");
  if (!m.type.empty() && m.type != "BPE") return unsupported("model", m.type);
  if (!m.saw_vocab) return Error("the tokenizer's model has no `vocab`");
  std::sort(m.ids.begin(), m.ids.end());
  for (size_t k = 1; k < m.ids.size(); ++k) {
    if (m.ids[k] == m.ids[k - 1]) {
      return Error("the tokenizer's vocabulary gives id " + std::to_string(m.ids[k]) + " to two tokens");
    }
  }
  std::string joined;
  for (size_t rank = 0; rank < m.merges.size(); ++rank) {
    SELK_TRY(resolve_merge(t, m.merges[rank].first, m.merges[rank].second, rank, joined));
  }
  m.merges.clear();
  m.merges.shrink_to_fit();
  if (m.unk_token) {
    t.unk = t.vocab_id(*m.unk_token);
    if (!t.unk) return Error("the tokenizer's unknown token `" + *m.unk_token + "` is not in the vocabulary");
  }
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    t.fallback_ids[static_cast<size_t>(b)] = t.vocab_id(name);
  }
  t.count = t.vocab.size();
  return ok_status();
}

Status finish_added(Tables& t, std::vector<Added> added) {
  // The vocabulary's texts for the ids the added tokens use (one pass; there are few of them).
  std::unordered_map<uint32_t, std::string> by_id;
  for (const Added& a : added) {
    if (!by_id.emplace(a.id, std::string()).second) {
      return Error("the tokenizer's added tokens give id " + std::to_string(a.id) + " twice");
    }
  }
  std::unordered_map<uint32_t, bool> in_vocab;
  t.vocab.for_each([&](std::string_view content, uint32_t id) {
    if (auto it = by_id.find(id); it != by_id.end()) {
      it->second = std::string(content);
      in_vocab[id] = true;
    }
  });
  for (const Added& a : added) {
    if (auto id = t.vocab.find(a.content); id && *id != a.id) {
      return Error("the added token `" + a.content + "` has id " + std::to_string(a.id) +
                   " but the vocabulary gives it " + std::to_string(*id));
    }
    if (in_vocab.count(a.id) != 0 && by_id[a.id] != a.content) {
      return Error("the added token `" + a.content + "` has id " + std::to_string(a.id) +
                   ", which the vocabulary gives to `" + by_id[a.id] + "`");
    }
    if (!t.added_ids.emplace(a.content, a.id).second) {
      return Error("the tokenizer's added tokens hold `" + a.content + "` twice");
    }
    if (in_vocab.count(a.id) == 0) ++t.count;
  }
  t.added = std::move(added);
  for (uint32_t k = 0; k < t.added.size(); ++k) {
    const Added& a = t.added[k];
    t.added_index[a.normalized ? 1 : 0][static_cast<unsigned char>(a.content[0])].push_back(k);
  }
  for (auto& pass : t.added_index) {
    for (auto& bucket : pass) {
      std::stable_sort(bucket.begin(), bucket.end(), [&](uint32_t x, uint32_t y) {
        return t.added[x].content.size() > t.added[y].content.size();
      });
    }
  }
  return ok_status();
}

}  // namespace

Result<Tokenizer> Tokenizer::from_json(std::string_view text) {
  auto tables = std::make_shared<Tables>();
  json::TextReader r(text);
  if (r.peek() != '{') return Error("the tokenizer file is not a JSON object");
  SELK_TRY(r.begin_object());
  std::string_view key;
  size_t key_offset = 0;
  ModelReader model;
  bool saw_model = false;
  std::vector<Added> added;
  for (bool first = true;; first = false) {
    SELK_ASSIGN_OR_RETURN(bool more, r.next_member(first, key, key_offset));
    if (!more) break;
    const std::string name(key);
    if (name == "model") {
      if (saw_model) return r.error_at(key_offset, "the tokenizer file has two models");
      saw_model = true;
      SELK_TRY(read_model(r, *tables, model));
      continue;
    }
    if (name != "added_tokens" && name != "normalizer" && name != "pre_tokenizer") {
      SELK_TRY(r.skip_value());
      continue;
    }
    Value v;
    SELK_TRY(r.read_value(v));
    if (name == "added_tokens") {
      added.clear();
      SELK_TRY(read_added(v, added));
    } else if (name == "normalizer") {
      tables->normalizer.clear();
      SELK_TRY(read_normalizer(v, tables->normalizer, 0));
    } else {
      tables->pre.clear();
      SELK_TRY(read_pre_tokenizer(v, tables->pre, 0));
    }
  }
  SELK_TRY(r.finish());
  if (!saw_model) return Error("the tokenizer file has no `model`");
  SELK_TRY(finish_model(*tables, model));
  SELK_TRY(finish_added(*tables, std::move(added)));
  for (const PreStep& s : tables->pre)
    tables->byte_level = tables->byte_level || s.kind == PreStep::kByteLevel;
  Tokenizer out;
  out.tables_ = std::move(tables);
  return out;
}

}  // namespace selk::base::tokenizer
