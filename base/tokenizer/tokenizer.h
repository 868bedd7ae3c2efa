// A byte-level BPE tokenizer built from the JSON text of a `tokenizer.json` file: the text is
// split at the added tokens, normalized, pre-tokenized and encoded by the BPE model into token ids,
// each with the byte range it covers in the text given to `encode`.
//
// What is read:
// - `added_tokens` (id, content, special, single_word, lstrip, rstrip, normalized): the text is
//   split at them first, longest match first; tokens with `normalized` false are looked for in the
//   text as given, the others in the normalized text. Every special token written in the text is
//   recognised; nothing is ever added around the text.
// - `normalizer`: null, NFC, Sequence, Replace (a string or a Regex pattern), Prepend, Strip.
// - `pre_tokenizer`: null, ByteLevel (add_prefix_space, trim_offsets, use_regex with the standard
//   pattern), Split (a string or a Regex pattern; behavior Isolated, Removed, MergedWithPrevious,
//   MergedWithNext or Contiguous; invert), Sequence. Nothing may follow a ByteLevel step.
// - `model`: BPE with vocab, merges ("a b" texts or [a, b] pairs), byte_fallback, unk_token,
//   fuse_unk, ignore_merges, continuing_subword_prefix, end_of_word_suffix, dropout null or 0.
// - `post_processor`, `decoder`, `truncation`, `padding` and `version` are not used.
// Any other type or member value is refused with a sentence naming it ("unsupported pre_tokenizer
// type `Metaspace`"), as is a malformed file: ids repeated or not below 2^32, merges naming tokens
// the vocabulary lacks, added tokens disagreeing with the vocabulary. Regular expressions are those
// of base/tokenizer/regex.h. The file is read straight into the tables, never as a whole JSON
// value tree.
//
// Byte ranges: every token's range is in bytes of the original text and covers whole characters
// of it. A token that byte-level BPE made from part of a character, or from characters the
// normalizer joined, gets the range of the whole of them; text a normalizer added (Prepend, a
// prefix space) belongs to the character it was added before. Ill-formed UTF-8 in the text is read
// as U+FFFD, one per maximal ill-formed subpart, with the range of those bytes.
//
// A text encodes or fails with a sentence: a character the vocabulary cannot spell when there is
// neither an unknown token nor byte fallback, or a splitting pattern that needs too much work.
//
// A Tokenizer is immutable once built; `encode` may be called from any thread at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace selk::base::tokenizer {

struct Token {
  uint32_t id = 0;
  size_t begin = 0;  // byte range in the encoded text
  size_t end = 0;
  friend bool operator==(const Token&, const Token&) = default;
};

class Tokenizer {
 public:
  // Builds the tokenizer from the JSON text of a tokenizer.json (see the top of this file).
  [[nodiscard]] static Result<Tokenizer> from_json(std::string_view json);

  // Encodes `text` as one sequence without adding special tokens.
  [[nodiscard]] Result<std::vector<Token>> encode(std::string_view text) const;

  // The id of a vocabulary entry or added token, by its content.
  std::optional<uint32_t> token_id(std::string_view content) const;

  // The number of vocabulary entries and added tokens (ids named by both counted once).
  size_t size() const;

  struct Tables;

 private:
  std::shared_ptr<const Tables> tables_;
};

}  // namespace selk::base::tokenizer
