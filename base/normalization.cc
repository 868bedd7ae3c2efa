#include "base/normalization.h"

#include <algorithm>
#include <iterator>

#include "base/unicode_tables.h"
#include "base/utf8.h"

namespace selk::base {
namespace {

namespace t = unicode_tables;

// Hangul syllables are composed and decomposed by arithmetic (The Unicode Standard, 3.12).
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

void append_decomposition(std::u32string& out, char32_t c) {
  if (c >= kSBase && c < kSBase + kSCount) {
    const char32_t s = c - kSBase;
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out.push_back(kTBase + s % kTCount);
    return;
  }
  const t::Decomposition* end = std::end(t::kDecompositions);
  const t::Decomposition* it =
      std::lower_bound(std::begin(t::kDecompositions), end, c,
                       [](const t::Decomposition& d, char32_t v) { return d.from < v; });
  if (it == end || it->from != c) {
    out.push_back(c);
    return;
  }
  out.append(t::kDecompositionPool + it->offset, it->length);
}

// The primary composite of the pair, or 0.
char32_t compose_pair(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  }
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
      b < kTBase + kTCount) {
    return a + (b - kTBase);
  }
  const t::Composition* end = std::end(t::kCompositions);
  const t::Composition* it =
      std::lower_bound(std::begin(t::kCompositions), end, std::pair{a, b},
                       [](const t::Composition& e, std::pair<char32_t, char32_t> v) {
                         return e.first != v.first ? e.first < v.first : e.second < v.second;
                       });
  return (it != end && it->first == a && it->second == b) ? it->composite : 0;
}

}  // namespace

bool is_nfc_boundary_before(char32_t c) {
  if (c < 0x300) return true;
  return t::combining_class(c) == 0 && (t::category_byte(c) & t::kNfcNotYes) == 0;
}

std::u32string to_nfc(std::u32string_view text) {
  std::u32string d;
  d.reserve(text.size());
  for (char32_t c : text) append_decomposition(d, c);
  // Canonical ordering: a stable sort of each run of non-starters by combining class.
  for (size_t i = 0; i < d.size();) {
    if (t::combining_class(d[i]) == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < d.size() && t::combining_class(d[j]) != 0) ++j;
    std::stable_sort(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(j),
                     [](char32_t a, char32_t b) { return t::combining_class(a) < t::combining_class(b); });
    i = j;
  }
  // Canonical composition: each character joins the last starter unless blocked from it.
  std::u32string out;
  out.reserve(d.size());
  size_t starter = std::u32string::npos;
  unsigned last_class = 0;
  for (char32_t c : d) {
    const unsigned cc = t::combining_class(c);
    if (starter != std::u32string::npos) {
      const bool blocked = out.size() > starter + 1 && (last_class == 0 || last_class >= cc);
      if (!blocked) {
        const char32_t composite = compose_pair(out[starter], c);
        if (composite != 0) {
          out[starter] = composite;
          continue;
        }
      }
    }
    if (cc == 0) {
      starter = out.size();
      last_class = 0;
    } else {
      last_class = cc;
    }
    out.push_back(c);
  }
  return out;
}

std::string to_nfc(std::string_view text) {
  std::u32string chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_utf8_at(text, i);
    chars.push_back(d.value);
    i += d.length;
  }
  std::string out;
  out.reserve(text.size());
  for (char32_t c : to_nfc(chars)) append_utf8(out, c);
  return out;
}

}  // namespace selk::base
