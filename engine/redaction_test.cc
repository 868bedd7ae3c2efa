#include "engine/redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace selk::engine {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::string output;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RedactTest : public ::testing::TestWithParam<Case> {};

TEST_P(RedactTest, Redacts) { EXPECT_EQ(redact(GetParam().input), GetParam().output) << GetParam().input; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactTest,
    ::testing::Values(
        Case{"nothing sensitive", "Quarterly report, page 3 of 12 (draft).",
             "Quarterly report, page 3 of 12 (draft)."},
        Case{"empty", "", ""}, Case{"ssn alone", "123-45-6789", "[ssn]"},
        Case{"ssn in words", "SSN: 123-45-6789 on file", "SSN: [ssn] on file"},
        Case{"ssn glued to a word is no ssn", "x123-45-6789", "x123-45-6789"},
        Case{"card in four groups", "4111 1111 1111 1111", "[card]"},
        Case{"card with hyphens", "card 4111-1111-1111-1111.", "card [card]."},
        // The engine ends the card after a separator when a word character follows it.
        Case{"card keeps no blank before a word", "4111 1111 1111 1111 exp", "[card]exp"},
        Case{"twelve digits are no card", "1111 2222 3333", "1111 2222 3333"},
        Case{"email in a sentence", "mail jane.doe+news@mail.example.org today", "mail [email] today"},
        Case{"email needs a two-letter top level", "x@example.c", "x@example.c"},
        Case{"phone with plus at the start", "+1 555 123 4567", "+[phone]"},
        Case{"phone with plus after a blank", "call +1 555 123 4567 now", "call +[phone] now"},
        Case{"phone with parentheses", "(555) 123-4567 is 1 (555) 123-4567", "(555) 123-4567 is [phone]"},
        Case{"phone with dots", "tel 44.207.946.0958", "tel [phone]"},
        Case{"password with blanks", "Password = secret word", "Password = [redacted] word"},
        Case{"password with colon", "token:abc123", "token: [redacted]"},
        Case{"password keeps keyword case and blanks", "API_KEY  :   xyz", "API_KEY  : [redacted]"},
        Case{"keyword inside a word", "passwords: many", "passwords: many"},
        Case{"bearer after authorization", "Authorization: Bearer abcdefgh12345",
             "Authorization: Bearer [redacted]"},
        Case{"bearer comes out capitalised", "authorization: BEARER    abcdefgh",
             "authorization: Bearer [redacted]"},
        Case{"bearer token of seven", "Authorization: Bearer abc1234", "Authorization: Bearer abc1234"},
        Case{"long run of 32", "id ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 end", "id [redacted] end"},
        Case{"long run of 31", "id ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 end",
             "id ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 end"},
        Case{"long run with hyphens and underscores", "k=abc_def-ghi_jkl-mno_pqr-stu_vwx-yz", "k=[redacted]"},
        Case{"arabic-indic ssn", "رقم \u0661\u0662\u0663-\u0664\u0665-\u0666\u0667\u0668\u0669", "رقم [ssn]"},
        Case{"devanagari card",
             "\u0968\u0968\u0968\u0968 \u0968\u0968\u0968\u0968 \u0968\u0968\u0968\u0968 "
             "\u0968\u0968\u0968\u0968",
             "[card]"},
        Case{"fullwidth phone", "\uFF15\uFF15\uFF15 \uFF11\uFF12\uFF13 \uFF14\uFF15\uFF16\uFF17 x1",
             "\uFF15\uFF15\uFF15 \uFF11\uFF12\uFF13 \uFF14\uFF15\uFF16\uFF17 x1"},
        Case{"phone of eleven arabic-indic digits",
             "\u0661 \u0665\u0665\u0665 \u0661\u0662\u0663 "
             "\u0664\u0665\u0666\u0667",
             "[phone]"},
        // A combining mark is a word character: no boundary between it and the digits.
        Case{"mark before digits", "e\u0301123-45-6789", "e\u0301123-45-6789"},
        Case{"unicode blank before the secret", "pwd:\u3000hunter2", "pwd: [redacted]"},
        Case{"kelvin sign folds to k", "api\u212Aey=abc", "api\u212Aey= [redacted]"},
        Case{"markers stay", "[email] [ssn] [card] [phone] [redacted]",
             "[email] [ssn] [card] [phone] [redacted]"},
        Case{"every kind", "Bob bob@x.io 123-45-6789 pwd=pa55 Bearer tok.tok.tok",
             "Bob [email] [ssn] pwd= [redacted] Bearer [redacted]"}));

TEST(RedactStepsTest, EachStepDoesOnlyItsPatterns) {
  const std::string text = "a@b.cd 123-45-6789 secret=x Bearer 12345678 " + std::string(40, 'z');
  EXPECT_EQ(redact_pii(text), "[email] [ssn] secret=x Bearer 12345678 " + std::string(40, 'z'));
  EXPECT_EQ(redact_passwords(text),
            "a@b.cd 123-45-6789 secret= [redacted] Bearer [redacted] " + std::string(40, 'z'));
  EXPECT_EQ(redact_sensitive_patterns(text), "a@b.cd 123-45-6789 secret=x Bearer 12345678 [redacted]");
}

TEST(RedactInvalidUtf8Test, IllFormedBytesBecomeReplacementCharacters) {
  struct Row {
    std::string input;
    std::string output;
  };
  const Row rows[] = {
      {"\xff"
       "123-45-6789",
       "\xEF\xBF\xBD[ssn]"},
      {"abc\xe2\x82", "abc\xEF\xBF\xBD"},
      {"pwd=\xff\xfe rest", "pwd= [redacted] rest"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      {"\xed\xa0\x80"
       "4111 1111 1111 1111",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD[card]"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(redact(row.input), row.output);
    EXPECT_EQ(redact_pii(row.input), redact_pii(redact_pii(row.input)));
  }
}

TEST(RedactInvalidUtf8Test, TruncatedSequenceAtTheEndIsNotReadPast) {
  // The text is a view into a longer buffer; the bytes after it must not count.
  const std::string buffer = "see 123-45-678\xd9\xa9 more";
  const std::string_view text = std::string_view(buffer).substr(0, buffer.find('\xa9'));
  EXPECT_EQ(redact(text), "see 123-45-678\xEF\xBF\xBD");
}

TEST(RedactAdversarialTest, MegabyteInputsFinish) {
  // Inputs that make a backtracking engine work hard; here they must simply come back.
  const size_t kSize = 1 << 20;
  std::string digits(kSize, '7');
  std::string words;
  while (words.size() < kSize) words += "Bearer passwordpassword ";
  std::string separators;
  while (separators.size() < kSize) separators += "1 -.(";
  std::string dashes(kSize + 2, '-');
  dashes.front() = 'a';
  dashes.back() = '.';
  std::string ats;
  while (ats.size() < kSize) ats += "a.b@";
  for (const std::string* text : {&digits, &words, &separators, &dashes, &ats}) {
    std::string out = redact(*text);
    EXPECT_LE(out.size(), text->size() + 16);
  }
  EXPECT_EQ(redact(digits), "[redacted]");
  EXPECT_EQ(redact(dashes), dashes);
}

}  // namespace
}  // namespace selk::engine
