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
  return base::single_spaced(normalize_sentence_text(text));
}

size_t count_sentence_words(std::string_view text) { return base::split_words(text).size(); }

}  // namespace selk::vantle
