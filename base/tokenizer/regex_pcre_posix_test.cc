// The regular-expression matcher against PCRE2 (UTF and UCP) on the splitting patterns of byte-level
// tokenizers, over generated texts. The texts use characters both classify alike: PCRE2 10.42 has
// the Unicode 14 tables and adds U+180E to \s, so characters new in Unicode 15 and U+180E are left
// out.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "base/tokenizer/regex.h"
#include "base/utf8.h"

namespace selk::base::tokenizer {
namespace {

struct Span {
  size_t begin, end;
  friend bool operator==(const Span&, const Span&) = default;
};

std::vector<Span> pcre_matches(const std::string& pattern, const std::string& text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  EXPECT_NE(code, nullptr) << pattern;
  if (code == nullptr) return {};
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  std::vector<Span> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    const int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos, 0, data, nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    out.push_back({ov[0], ov[1]});
    pos = ov[1] > ov[0] ? ov[1] : ov[1] + std::max<size_t>(1, decode_utf8_at(text, ov[1]).length);
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return out;
}

std::vector<Span> our_matches(const Regex& r, const std::string& text) {
  std::u32string cps;
  std::vector<size_t> offsets;
  for (Utf8Chars::Iterator it = Utf8Chars(text).begin(); it != Utf8Chars(text).end(); ++it) {
    cps.push_back(*it);
    offsets.push_back(it.offset());
  }
  offsets.push_back(text.size());
  Result<std::vector<Regex::Match>> found = r.find_all(cps);
  EXPECT_TRUE(found.ok()) << found.error().message();
  std::vector<Span> out;
  if (found.ok()) {
    for (const Regex::Match& m : *found) out.push_back({offsets[m.begin], offsets[m.end]});
  }
  return out;
}

const std::vector<std::string> kPieces = {
    "the",
    "The",
    "THE",
    "don",
    "'s",
    "'S",
    "'t",
    "'re",
    "'ve",
    "'M",
    "'ll",
    "'d",
    "'",
    "''",
    "it's",
    "x",
    " ",
    " ",
    "  ",
    "   ",
    "\t",
    "\n",
    "\r\n",
    "\n\n",
    "\r",
    " \n",
    "\u00A0",
    "\u3000",
    "\u2003",
    "\u2028",
    "0",
    "42",
    "1234567",
    "\u0663\u0664",
    "\u00B2",
    "\u00BD",
    "\u2167",
    "\uFF15",
    "caf\u00e9",
    "e\u0301",
    "\u0301",
    "na\u00efve",
    "\u00df",
    "\u0130",
    "\u03a3\u03c3\u03c2",
    "\u0416\u0436",
    "\u4e2d\u6587",
    "\u65e5\u672c\u8a9e",
    "\uAC00\uB098",
    "\u3042\u30A2",
    "\u0627\u0644",
    "\u05D0",
    "\U0001F600",
    "\U0001F44D\U0001F3FD",
    "\u2764\uFE0F",
    "\u20AC",
    "\u00A9",
    "+",
    "-",
    "=",
    "<|im_end|>",
    ".",
    ",",
    "!",
    "?",
    "...",
    "\u2026",
    "\u00AB",
    "\u00BB",
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    "#",
    "$",
    "%",
    "_",
    "__init__",
    "a_b",
    "\u0903",
    "\u20DD",
};

std::string generate(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> count(1, 30), pick(0, kPieces.size() - 1);
  std::string out;
  const size_t n = count(rng);
  for (size_t i = 0; i < n; ++i) out += kPieces[pick(rng)];
  return out;
}

class RegexPcreTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RegexPcreTest, AgreesOnGeneratedTexts) {
  const std::string pattern = GetParam();
  Result<Regex> r = Regex::compile(pattern);
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::mt19937 rng(20261227);
  int disagreements = 0;
  for (int k = 0; k < 3000 && disagreements < 5; ++k) {
    const std::string text = generate(rng);
    const std::vector<Span> expected = pcre_matches(pattern, text);
    const std::vector<Span> got = our_matches(*r, text);
    if (got != expected) {
      ++disagreements;
      ADD_FAILURE() << "pattern " << pattern << " disagrees with PCRE2 on \"" << text << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    SplitPatterns, RegexPcreTest,
    ::testing::Values(
        R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)",
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)",
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)",
        R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?[\p{L}\p{M}]+|\p{N}| ?[^\s\p{L}\p{M}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)",
        R"([^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]*[\p{Ll}\p{Lm}\p{Lo}\p{M}]+(?i:'s|'t|'re|'ve|'m|'ll|'d)?|[^\r\n\p{L}\p{N}]?[\p{Lu}\p{Lt}\p{Lm}\p{Lo}\p{M}]+[\p{Ll}\p{Lm}\p{Lo}\p{M}]*(?i:'s|'t|'re|'ve|'m|'ll|'d)?|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n/]*|\s*[\r\n]+|\s+(?!\S)|\s+)"));

}  // namespace
}  // namespace selk::base::tokenizer
