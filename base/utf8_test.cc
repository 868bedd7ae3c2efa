#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selk::base {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  bool valid;
  char32_t value;      // for valid cases
  std::size_t length;  // bytes consumed
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesFirstCharacter) {
  const DecodeCase& c = GetParam();
  const DecodedChar d = decode_utf8_at(c.bytes, 0);
  EXPECT_EQ(d.valid, c.valid);
  EXPECT_EQ(d.length, c.length);
  EXPECT_EQ(d.value, c.valid ? c.value : kReplacementCharacter);
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTest,
                         testing::Values(DecodeCase{"ascii", "A", true, 0x41, 1},
                                         DecodeCase{"nul", std::string(1, '\0'), true, 0, 1},
                                         DecodeCase{"two_lowest", "\xC2\x80", true, 0x80, 2},
                                         DecodeCase{"two_highest", "\xDF\xBF", true, 0x7FF, 2},
                                         DecodeCase{"three_lowest", "\xE0\xA0\x80", true, 0x800, 3},
                                         DecodeCase{"before_surrogates", "\xED\x9F\xBF", true, 0xD7FF, 3},
                                         DecodeCase{"after_surrogates", "\xEE\x80\x80", true, 0xE000, 3},
                                         DecodeCase{"three_highest", "\xEF\xBF\xBF", true, 0xFFFF, 3},
                                         DecodeCase{"four_lowest", "\xF0\x90\x80\x80", true, 0x10000, 4},
                                         DecodeCase{"four_highest", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4},
                                         DecodeCase{"overlong_two_c0", "\xC0\x80", false, 0, 1},
                                         DecodeCase{"overlong_two_c1", "\xC1\xBF", false, 0, 1},
                                         DecodeCase{"overlong_three", "\xE0\x80\x80", false, 0, 1},
                                         DecodeCase{"overlong_three_high", "\xE0\x9F\xBF", false, 0, 1},
                                         DecodeCase{"overlong_four", "\xF0\x80\x80\x80", false, 0, 1},
                                         DecodeCase{"overlong_four_high", "\xF0\x8F\xBF\xBF", false, 0, 1},
                                         DecodeCase{"surrogate_low", "\xED\xA0\x80", false, 0, 1},
                                         DecodeCase{"surrogate_high", "\xED\xBF\xBF", false, 0, 1},
                                         DecodeCase{"above_max", "\xF4\x90\x80\x80", false, 0, 1},
                                         DecodeCase{"lead_f5", "\xF5\x80\x80\x80", false, 0, 1},
                                         DecodeCase{"lead_ff", "\xFF", false, 0, 1},
                                         DecodeCase{"lone_continuation", "\x80", false, 0, 1},
                                         DecodeCase{"truncated_two", "\xC3", false, 0, 1},
                                         DecodeCase{"truncated_three", "\xE2\x82", false, 0, 2},
                                         DecodeCase{"truncated_four", "\xF0\x9F\x98", false, 0, 3},
                                         DecodeCase{"bad_second", "\xE2\x28\xA1", false, 0, 1},
                                         DecodeCase{"bad_third", "\xE2\x82\x28", false, 0, 2},
                                         DecodeCase{"bad_fourth", "\xF0\x9F\x98\x28", false, 0, 3}),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= kMaxScalarValue; ++c) {
    if (!is_scalar_value(c)) continue;
    const std::string bytes = encode_utf8(c);
    const DecodedChar d = decode_utf8_at(bytes, 0);
    ASSERT_TRUE(d.valid) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(d.value, c);
    ASSERT_EQ(d.length, bytes.size());
    ASSERT_EQ(bytes.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
  }
}

TEST(Utf8, EncodesNonScalarValuesAsReplacement) {
  EXPECT_EQ(encode_utf8(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(0xDFFF), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(0x110000), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(0xFFFFFFFF), "\xEF\xBF\xBD");
  EXPECT_EQ(encode_utf8(0x20AC), "€");
}

TEST(Utf8, DecodeAtEndConsumesNothing) {
  EXPECT_EQ(decode_utf8_at("ab", 2).length, 0u);
  EXPECT_EQ(decode_utf8_at("", 0).length, 0u);
  EXPECT_EQ(decode_utf8_at("a\xE2\x82\xAC", 1).value, 0x20ACu);
}

struct TextCase {
  std::string text;
  std::optional<std::size_t> first_invalid;
  std::string repaired;
  std::size_t chars;
};

TEST(Utf8, ValidatesRepairsAndCountsTexts) {
  const TextCase cases[] = {
      {"", std::nullopt, "", 0},
      {"plain ascii text longer than a word", std::nullopt, "plain ascii text longer than a word", 35},
      {"héllo wörld", std::nullopt, "héllo wörld", 11},
      {"😀 and 中文", std::nullopt, "😀 and 中文", 8},
      {"abcdefghij\x80", 10, "abcdefghij\xEF\xBF\xBD", 11},
      {"a\xF0\x9F\x98"
       "b",
       1,
       "a\xEF\xBF\xBD"
       "b",
       3},
      // Each byte of an encoded surrogate is its own ill-formed subpart.
      {"\xED\xA0\x80", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
      {"ok\xC0\xAFok", 2, "ok\xEF\xBF\xBD\xEF\xBF\xBDok", 6},
      {"end\xE2\x82", 3, "end\xEF\xBF\xBD", 4},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_invalid_utf8(c.text), c.first_invalid);
    EXPECT_EQ(to_valid_utf8(c.text), c.repaired);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.text)));
    EXPECT_EQ(char_count(c.text), c.chars);
    EXPECT_EQ(char_count(c.repaired), c.chars);
  }
}

TEST(Utf8, IteratesCharactersWithOffsets) {
  const std::string text = "a\xC3\xA9\xFF\xF0\x9F\x98\x80";
  std::vector<char32_t> values;
  std::vector<std::size_t> offsets;
  Utf8Chars chars(text);
  for (auto it = chars.begin(); it != chars.end(); ++it) {
    values.push_back(*it);
    offsets.push_back(it.offset());
  }
  EXPECT_EQ(values, (std::vector<char32_t>{'a', 0xE9, kReplacementCharacter, 0x1F600}));
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 4}));
}

// A text of `n` characters mixing ASCII with two-, three- and four-byte letters.
std::string mixed_text(std::size_t n) {
  static const char* const kPieces[] = {"a", "é", "ж", "中", "𐐀"};
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += kPieces[i % 5];
  return text;
}

TEST(Utf8, TruncatesToCharactersWithEllipsis) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    std::string expected;
  };
  const Case cases[] = {
      {mixed_text(300), 240, mixed_text(239) + "…"},
      {mixed_text(241), 240, mixed_text(239) + "…"},
      {mixed_text(240), 240, mixed_text(240)},
      {mixed_text(10), 240, mixed_text(10)},
      {"abcd", 3, "ab…"},
      {"abc", 3, "abc"},
      {"ééé", 2, "é…"},
      {"ab", 1, "…"},
      {"a", 1, "a"},
      {"abc", 0, ""},
      {"", 5, ""},
      {"a\xFF"
       "b",
       5,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xFF\xFF\xFF", 2, "\xEF\xBF\xBD…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(truncate_chars(c.text, c.max_chars), c.expected);
  }
  EXPECT_EQ(char_count(truncate_chars(mixed_text(300), 240)), 240u);
}

TEST(Utf8, AsciiRunEndStopsAtTheFirstNonAsciiByte) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"abc", 0, 3},
      {"abcdefghijklmnop", 0, 16},       // whole words only
      {"abcdefghij\xC3\xA9xyz", 0, 10},  // a word with a high byte, then the byte-wise tail
      {"abcdefgh\xC3\xA9", 0, 8},
      {"\xC3\xA9"
       "abc",
       0, 0},
      {"\xC3\xA9"
       "abcdefghijk",
       2, 13},
      {"abc", 3, 3},
      {"abc", 5, 5},  // past the end: nothing scanned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_run_end(c.text, c.offset), c.end) << testing::PrintToString(c.text) << " @" << c.offset;
  }
}

TEST(Utf8, FirstCharsNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  };
  const Case cases[] = {
      {"héllo", 2, "hé"}, {"abc", 10, "abc"}, {"abc", 0, ""}, {mixed_text(300), 200, mixed_text(200)},
      {"😀😀", 1, "😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_chars(c.text, c.n), c.expected);
  }
}

TEST(Utf8, ConvertsUtf16LenientlyReplacingLoneSurrogates) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"Notepad", "Notepad"},
      {u"\u00e9\u4e2d", "\xC3\xA9\xE4\xB8\xAD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string(1, char16_t(0xDC00)) + char16_t(0xD800), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string(u"x") + char16_t(0xD83D), "x\xEF\xBF\xBD"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8_lenient(c.utf16), c.utf8);
}

}  // namespace
}  // namespace selk::base
