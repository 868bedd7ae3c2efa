// The redaction matchers against PCRE2 (UTF and UCP) over generated texts.
//
// Two comparisons:
// - The seven patterns as written, over texts whose characters PCRE2 10.42 classifies as this system
//   does. (Its \w is letters, all numbers and "_" only: no marks, no connector punctuation but "_",
//   and No/Nl count; its \s adds U+180E. Such characters are left out of these texts.)
// - The patterns with \b, \d, \s and \S spelt out as the classes this system defines (word = L, M,
//   Nd, Pc; white space = White_Space), over texts that also hold marks, connector punctuation,
//   other numbers and U+180E.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/redaction.h"
#include "engine/testing/redaction_pcre_reference.h"

namespace selk::engine {
namespace {

using testing::as_written_reference;
using testing::Reference;
using testing::spelt_out_reference;

// Pieces the texts are made of: keywords, separators, digits of several scripts, letters, blanks.
const std::vector<std::string> kCommonPieces = {
    "password",
    "Passwd",
    "PWD",
    "secret",
    "ToKeN",
    "api_key",
    "API-KEY",
    "apikey",
    "api__key",
    "auth",
    "Auth",
    "Bearer",
    "bearer",
    "BEARER",
    "authorization",
    "bearerx",
    "pass",
    "@",
    "@",
    ".",
    ".",
    "-",
    "-",
    "_",
    "+",
    "%",
    "(",
    ")",
    ":",
    ":",
    "=",
    "=",
    " ",
    " ",
    " ",
    "  ",
    "\t",
    "\n",
    "x",
    "ab",
    "Z9",
    "example",
    "com",
    "co",
    "io",
    "a.b",
    "1",
    "12",
    "123",
    "1234",
    "4111",
    "555",
    "0",
    "9",
    "\u0661\u0662\u0663",
    "\u0664",
    "\u0968\u0969",
    "\uFF15",
    "\u00e9",
    "\u00df",
    "\u03a3\u03c3",
    "\u4e2d",
    "\u212A",
    "\u017F",
    "K",
    "k",
    "s",
    "S",
    "\u00A0",
    "\u3000",
    "\u2003",
    "\u0085",
    "\u2028",
    "[ssn]",
    "[redacted]",
    "abcdefghijklmnop",
    "ABCDEFGH",
    "0123456789",
    "-_-_",
    "tok.tok",
    "\xe2\x80\x8b" /* zero-width space: no blank */,
    "\u0130",
    "\u0131",
};
// Characters whose classes differ between PCRE2 10.42's \w and \s and this system's.
const std::vector<std::string> kDifferingPieces = {"\u0301", "e\u0301", "\u203F", "\u00B2",
                                                   "\u2167", "\u180E",  "\u0903", "\uFE4D"};

std::string generate(std::mt19937& rng, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<size_t> count(1, 40), pick(0, pieces.size() - 1), kind(0, 9), len(1, 40);
  std::string out;
  const size_t n = count(rng);
  for (size_t i = 0; i < n; ++i) {
    switch (kind(rng)) {
      case 0: {  // a run of digits, sometimes grouped
        const size_t l = len(rng) % 20 + 1;
        for (size_t k = 0; k < l; ++k) {
          out += static_cast<char>('0' + rng() % 10);
          if (rng() % 5 == 0) out += " -."[rng() % 3];
        }
        break;
      }
      case 1: {  // a run of token characters
        const size_t l = len(rng);
        static const char kChars[] = "abcXYZ019_-.";
        for (size_t k = 0; k < l; ++k) out += kChars[rng() % (sizeof kChars - 1)];
        break;
      }
      case 2: {  // a key-value or bearer shape, with pieces that may spoil it
        static const char* const kKeys[] = {"password", "pwd",    "Secret", "TOKEN",  "api-key",
                                            "auth",     "Bearer", "bearer", "Passwd", "apiKey"};
        static const char* const kGaps[] = {"", " ", "  ", "\t", "\u3000", "\u00A0", "\n"};
        out += kKeys[rng() % std::size(kKeys)];
        out += kGaps[rng() % std::size(kGaps)];
        if (rng() % 3 != 0) out += ":=:"[rng() % 3];
        out += kGaps[rng() % std::size(kGaps)];
        if (rng() % 4 == 0) out += pieces[pick(rng)];
        break;
      }
      default:
        out += pieces[pick(rng)];
    }
  }
  return out;
}

struct Mode {
  const char* name;
  bool spelt_out;
};

class RedactionPcreTest : public ::testing::TestWithParam<Mode> {};

TEST_P(RedactionPcreTest, AgreesOnGeneratedTexts) {
  const bool spelt_out = GetParam().spelt_out;
  std::unique_ptr<Reference> ref = spelt_out ? spelt_out_reference() : as_written_reference();
  std::vector<std::string> pieces = kCommonPieces;
  if (spelt_out) pieces.insert(pieces.end(), kDifferingPieces.begin(), kDifferingPieces.end());
  std::mt19937 rng(spelt_out ? 20261221 : 1221);
  int failures = 0;
  int changed[3] = {0, 0, 0};  // texts each step changed: the texts must exercise every step
  const int kTexts = 4000;
  for (int i = 0; i < kTexts && failures < 5; ++i) {
    const std::string text = generate(rng, pieces);
    const std::string pii = ref->pii(text), passwords = ref->passwords(text),
                      sensitive = ref->sensitive(text);
    changed[0] += pii != text;
    changed[1] += passwords != text;
    changed[2] += sensitive != text;
    bool ok = true;
    ok &= (redact_pii(text) == pii);
    EXPECT_EQ(redact_pii(text), pii) << "redact_pii of [" << text << "]";
    ok &= (redact_passwords(text) == passwords);
    EXPECT_EQ(redact_passwords(text), passwords) << "redact_passwords of [" << text << "]";
    ok &= (redact_sensitive_patterns(text) == sensitive);
    EXPECT_EQ(redact_sensitive_patterns(text), sensitive) << "redact_sensitive_patterns of [" << text << "]";
    EXPECT_EQ(redact(text), ref->all(text)) << "redact of [" << text << "]";
    if (!ok) ++failures;
  }
  for (int c : changed) EXPECT_GT(c, kTexts / 20);
  std::printf("texts changed by the pii, password and long-secret steps: %d, %d, %d of %d\n", changed[0],
              changed[1], changed[2], kTexts);
}

INSTANTIATE_TEST_SUITE_P(Pcre2, RedactionPcreTest,
                         ::testing::Values(Mode{"as written", false}, Mode{"classes spelt out", true}),
                         [](const auto& info) { return info.param.spelt_out ? "SpeltOut" : "AsWritten"; });

TEST(RedactionPcreTest, SpeltOutClassesMatchThisSystemsOnTheDifferingCharacters) {
  // Guards the comparison itself: with the spelt-out classes a mark is a word character.
  auto ref = spelt_out_reference();
  EXPECT_EQ(ref->pii("e\u0301123-45-6789"), "e\u0301123-45-6789");
  EXPECT_EQ(ref->pii("\u00B2123-45-6789"), "\u00B2[ssn]");
}

}  // namespace
}  // namespace selk::engine
