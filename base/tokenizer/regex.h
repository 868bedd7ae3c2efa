// A small backtracking regular-expression matcher over code points, for the splitting patterns of
// tokenizer files.
//
// The subset: literals and escapes (\t \n \r \f \v \e \0, \xHH, \x{H…}, \uHHHH, an escaped
// punctuation character), `.` (anything but a line feed), classes `[…]` and `[^…]` with ranges,
// escapes and the class escapes inside; \p{X} and \P{X} (also \pX) for the general categories
// L, M, N, P, S, Z, C and their two-letter subcategories (Lu, Nd, …), \s and \S (White_Space), \d and
// \D (Nd), \w and \W (letters, marks, Nd, Pc); alternation; groups `( )` (not capturing),
// `(?: )`, `(?i: )`, `(?i)` to the group's end; lookahead `(?= )` and `(?! )`; the quantifiers
// `?`, `*`, `+`, `{n}`, `{m,}`, `{m,n}`, greedy or lazy (a trailing `?`). Matching is
// leftmost-first as in Perl-style engines: alternatives are tried left to right, greedy quantifiers
// take as much as they can first, and a lookahead does not backtrack into itself. Case-insensitive
// parts compare by simple case folding.
//
// Anything else (anchors, back-references, lookbehind, possessive quantifiers, a quantifier over
// something that can match the empty text, nesting deeper than kMaxNesting, a program over
// kMaxProgram steps) is refused by `compile` with a sentence naming the pattern and the cause.
//
// Every search has a work budget that grows with the text searched; a pattern that needs more
// (an exponential one on a hostile text) fails with a sentence instead of running away.
//
// A compiled Regex is immutable and may be used from any thread at the same time.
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

class Regex {
 public:
  static constexpr int kMaxNesting = 32;
  static constexpr size_t kMaxProgram = 20000;

  // Compiles `pattern` (UTF-8). Errors: "unsupported regular expression `P`: REASON".
  [[nodiscard]] static Result<Regex> compile(std::string_view pattern);

  struct Match {
    size_t begin = 0;  // code-point positions in the searched text
    size_t end = 0;
  };

  // The leftmost match that starts at or after `from` (at most text.size()), or none.
  [[nodiscard]] Result<std::optional<Match>> find(std::u32string_view text, size_t from) const;

  // Every match left to right, each search resuming at the end of the previous match (one
  // character further after an empty match).
  [[nodiscard]] Result<std::vector<Match>> find_all(std::u32string_view text) const;

  const std::string& pattern() const { return pattern_; }

  struct Program;

 private:
  std::string pattern_;
  std::shared_ptr<const Program> program_;
};

}  // namespace selk::base::tokenizer
