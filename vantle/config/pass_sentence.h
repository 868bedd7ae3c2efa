// Pass-sentences: the one form that is hashed and compared, and the word count that refuses weak
// ones. The sentence is typed out in full to open the gate; its words are shown back to the person,
// so it is stored beside its hash as text.
//
// Pure functions; any thread; they cannot fail. Bytes that are not valid UTF-8 are kept unchanged
// and never count as white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace selk::vantle {

// A new pass-sentence has at least this many words, in both gates.
inline constexpr size_t kMinSentenceWords = 4;

// `text` with ASCII capitals made small and each of ! " ' , . : ; ? dropped; every other character,
// white space included, stays in order.
std::string normalize_sentence_text(std::string_view text);

// `normalize_sentence_text`, then split at Unicode White_Space dropping empty pieces, joined by one
// blank. So "Don't" becomes "dont", "a,b" one word "ab", and "?! ." the empty text.
std::string normalize_sentence(std::string_view text);

// The number of maximal runs of characters that are not Unicode White_Space.
size_t count_sentence_words(std::string_view text);

}  // namespace selk::vantle
