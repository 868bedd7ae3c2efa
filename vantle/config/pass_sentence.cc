#include "vantle/config/pass_sentence.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::vantle {
namespace {

bool is_dropped(char c) {
  switch (c) {
    case '!':
    case '"':
    case '\'':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
      return true;
    default:
      return false;
  }
}

// Calls `piece` for each maximal run of non-white-space bytes of `text`, in order.
template <typename F>
void for_each_word(std::string_view text, F piece) {
  size_t pos = 0;
  size_t start = 0;
  while (pos < text.size()) {
    base::DecodedChar c = base::decode_utf8_at(text, pos);
    if (!base::is_white_space(c.value)) {
      pos += c.length;
      continue;
    }
    if (pos > start) piece(text.substr(start, pos - start));
    pos += c.length;
    start = pos;
  }
  if (pos > start) piece(text.substr(start, pos - start));
}

}  // namespace

std::string normalize_sentence_text(std::string_view text) {
  // Every byte tested here is ASCII, so bytes of multi-byte characters pass through untouched.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_dropped(c)) continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::string normalize_sentence(std::string_view text) {
  std::string cleaned = normalize_sentence_text(text);
  std::string out;
  for_each_word(cleaned, [&](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  });
  return out;
}

size_t count_sentence_words(std::string_view text) {
  size_t n = 0;
  for_each_word(text, [&](std::string_view) { ++n; });
  return n;
}

}  // namespace selk::vantle
