#include "base/unicode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "base/utf8.h"

namespace selk::base {
namespace {

struct PropertyCase {
  char32_t c;
  bool white_space, digit, letter, mark, connector;
};

TEST(Unicode, ClassifiesCharacters) {
  const PropertyCase cases[] = {
      // White_Space, including the next line and the ideographic space; not the zero-width space.
      {' ', true, false, false, false, false},
      {'\t', true, false, false, false, false},
      {'\v', true, false, false, false, false},
      {0x1C, false, false, false, false, false},
      {0x85, true, false, false, false, false},
      {0xA0, true, false, false, false, false},
      {0x1680, true, false, false, false, false},
      {0x2028, true, false, false, false, false},
      {0x3000, true, false, false, false, false},
      {0x200B, false, false, false, false, false},
      {0xFEFF, false, false, false, false, false},
      // Nd of several scripts; other numbers are not decimal digits.
      {'7', false, true, false, false, false},
      {0x0663, false, true, false, false, false},   // ARABIC-INDIC DIGIT THREE
      {0x0967, false, true, false, false, false},   // DEVANAGARI DIGIT ONE
      {0xFF10, false, true, false, false, false},   // FULLWIDTH DIGIT ZERO
      {0x1D7CE, false, true, false, false, false},  // MATHEMATICAL BOLD DIGIT ZERO
      {0xB2, false, false, false, false, false},    // SUPERSCRIPT TWO (No)
      {0x2160, false, false, false, false, false},  // ROMAN NUMERAL ONE (Nl)
      // Letters of every kind, also inside the ranges UnicodeData.txt gives by first and last.
      {'a', false, false, true, false, false},
      {'Z', false, false, true, false, false},
      {0xE9, false, false, true, false, false},
      {0x01C5, false, false, true, false, false},   // Lt
      {0x02B0, false, false, true, false, false},   // Lm
      {0x4E2D, false, false, true, false, false},   // CJK ideograph
      {0xAC00, false, false, true, false, false},   // first Hangul syllable
      {0xD7A3, false, false, true, false, false},   // last Hangul syllable
      {0x20000, false, false, true, false, false},  // CJK extension B
      {0xD7A4, false, false, false, false, false},  // unassigned
      // Marks.
      {0x0301, false, false, false, true, false},  // Mn
      {0x0903, false, false, false, true, false},  // Mc
      {0x20DD, false, false, false, true, false},  // Me
      // Connector punctuation.
      {'_', false, false, false, false, true},
      {0x203F, false, false, false, false, true},
      {0xFE4F, false, false, false, false, true},
      {'-', false, false, false, false, false},
      {'@', false, false, false, false, false},
      // Not characters at all.
      {0xD800, false, false, false, false, false},
      {0x10FFFF, false, false, false, false, false},
      {0x110000, false, false, false, false, false},
      {0xFFFFFFFF, false, false, false, false, false},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_decimal_digit(c.c), c.digit);
    EXPECT_EQ(is_letter(c.c), c.letter);
    EXPECT_EQ(is_mark(c.c), c.mark);
    EXPECT_EQ(is_connector_punctuation(c.c), c.connector);
    EXPECT_EQ(is_word_char(c.c), c.letter || c.mark || c.digit || c.connector);
  }
}

TEST(Unicode, AsciiFastPathsAgreeWithTables) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const std::uint8_t p = unicode_tables::properties(c);
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_EQ(is_white_space(c), (p & unicode_tables::kWhiteSpace) != 0);
    EXPECT_EQ(is_decimal_digit(c), (p & unicode_tables::kDecimalDigit) != 0);
    EXPECT_EQ(is_letter(c), (p & unicode_tables::kLetter) != 0);
    EXPECT_EQ(is_connector_punctuation(c), (p & unicode_tables::kConnectorPunctuation) != 0);
  }
}

TEST(Unicode, SimpleCaseFoldsCharacters) {
  const std::pair<char32_t, char32_t> cases[] = {
      {'A', 'a'},           {'a', 'a'},
      {'1', '1'},           {0x212A, 'k'},  // KELVIN SIGN
      {0x017F, 's'},                        // LATIN SMALL LETTER LONG S
      {0xDF, 0xDF},                         // ß folds only in full folding
      {0x1E9E, 0xDF},                       // capital sharp s
      {0x0130, 0x0130},                     // İ folds only in full or Turkic folding
      {0x03A3, 0x03C3},     {0x03C2, 0x03C3},
      {0x03F4, 0x03B8},     {0xAB70, 0x13A0},  // Cherokee folds to its capitals
      {0x10400, 0x10428},                      // Deseret
      {0x110000, 0x110000},
  };
  for (const auto& [from, to] : cases) {
    EXPECT_EQ(simple_case_fold(from), to) << std::hex << static_cast<unsigned>(from);
  }
}

std::set<char32_t> variants_of(char32_t c) {
  std::set<char32_t> seen{c};
  for (char32_t v = next_case_variant(c); v != c; v = next_case_variant(v)) {
    if (!seen.insert(v).second) break;
  }
  return seen;
}

TEST(Unicode, CaseVariantsVisitTheWholeClass) {
  EXPECT_EQ(variants_of('k'), (std::set<char32_t>{'K', 'k', 0x212A}));
  EXPECT_EQ(variants_of(0x212A), (std::set<char32_t>{'K', 'k', 0x212A}));
  EXPECT_EQ(variants_of('S'), (std::set<char32_t>{'S', 's', 0x017F}));
  EXPECT_EQ(variants_of(0x03B8), (std::set<char32_t>{0x0398, 0x03B8, 0x03D1, 0x03F4}));
  EXPECT_EQ(variants_of(0xDF), (std::set<char32_t>{0xDF, 0x1E9E}));
  EXPECT_EQ(variants_of('1'), (std::set<char32_t>{'1'}));
  EXPECT_EQ(variants_of(0x4E2D), (std::set<char32_t>{0x4E2D}));
}

TEST(Unicode, CaseVariantsShareTheirFolding) {
  for (char32_t c = 0; c <= kMaxScalarValue; ++c) {
    const char32_t v = next_case_variant(c);
    if (v == c) continue;
    ASSERT_EQ(simple_case_fold(v), simple_case_fold(c)) << std::hex << static_cast<unsigned>(c);
  }
}

struct CaseCase {
  std::string text;
  std::string lower;
  std::string upper;
};

class CaseMappingTest : public testing::TestWithParam<CaseCase> {};

TEST_P(CaseMappingTest, MapsText) {
  const CaseCase& c = GetParam();
  EXPECT_EQ(to_lower(c.text), c.lower);
  EXPECT_EQ(to_upper(c.text), c.upper);
}

INSTANTIATE_TEST_SUITE_P(
    Unicode, CaseMappingTest,
    testing::Values(CaseCase{"", "", ""}, CaseCase{"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
                    CaseCase{"ΌΣΟΣ", "όσος", "ΌΣΟΣ"},
                    // A sigma with no cased letter before it is not final.
                    CaseCase{"Σ", "σ", "Σ"}, CaseCase{"ΑΣ Β", "ας β", "ΑΣ Β"},
                    // Case-ignorable characters (the apostrophe, a combining accent) are skipped
                    // on both sides.
                    CaseCase{"ΑΣ'Β", "ασ'β", "ΑΣ'Β"}, CaseCase{"Α'Σ", "α'ς", "Α'Σ"},
                    CaseCase{"ΑΣ\u0301", "ας\u0301", "ΑΣ\u0301"}, CaseCase{"ΑΣ.", "ας.", "ΑΣ."},
                    CaseCase{"ς", "ς", "Σ"}, CaseCase{"straße", "straße", "STRASSE"},
                    CaseCase{"ß", "ß", "SS"}, CaseCase{"ẞ", "ß", "ẞ"},
                    CaseCase{"İstanbul", "i\u0307stanbul", "İSTANBUL"}, CaseCase{"ı", "ı", "I"},
                    CaseCase{"ﬁne", "ﬁne", "FINE"}, CaseCase{"ŉ", "ŉ", "ʼN"},
                    CaseCase{"ΐ", "ΐ", "\u0399\u0308\u0301"}, CaseCase{"ᾳ", "ᾳ", "ΑΙ"},
                    CaseCase{"ǅ", "ǆ", "Ǆ"}, CaseCase{"ÿ", "ÿ", "Ÿ"}, CaseCase{"\u2126", "ω", "\u2126"},
                    CaseCase{"Ꭰꭰ", "ꭰꭰ", "ᎠᎠ"}, CaseCase{"𐐀𐐨", "𐐨𐐨", "𐐀𐐀"},
                    CaseCase{"ÀÉÎÕÜ", "àéîõü", "ÀÉÎÕÜ"},
                    CaseCase{"A\xFF"
                             "b",
                             "a\xEF\xBF\xBD"
                             "b",
                             "A\xEF\xBF\xBD"
                             "B"},
                    CaseCase{"中文", "中文", "中文"}));

TEST(Unicode, MapsSingleCharacters) {
  std::string out;
  append_upper(out, 0xDF);
  append_upper(out, 'x');
  append_lower(out, 0x03A3);
  append_lower(out, 0xD800);
  EXPECT_EQ(out, "SSXσ\xEF\xBF\xBD");
}

TEST(Unicode, FoldsTextsForComparison) {
  EXPECT_EQ(simple_case_fold(std::string_view("ΣΑΣ ς KELVIN \u212A ẞ")), "σασ σ kelvin k ß");
  EXPECT_EQ(simple_case_fold(std::string_view("A\xC0"
                                              "b")),
            "a\xEF\xBF\xBD"
            "b");
}

// Only ASCII letters change: the Kelvin sign and other non-ASCII letters, and ill-formed bytes,
// pass through as they are.
TEST(Unicode, LowersAsciiLettersOnly) {
  EXPECT_EQ(to_ascii_lower("Content-Type: SELK @[`{ Az"), "content-type: selk @[`{ az");
  EXPECT_EQ(to_ascii_lower("SEL\u212A \u00C9COLE \xFF"), "sel\u212A \u00C9cole \xFF");
  EXPECT_EQ(to_ascii_lower(""), "");
  static_assert(ascii_lower('Z') == 'z' && ascii_lower('@') == '@' && ascii_lower('\x80') == '\x80');
}

TEST(Unicode, TrimsWhiteSpace) {
  struct Case {
    std::string text;
    std::string both, start, end;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000x\u3000", "x", "x\u3000", "\u3000x"},
      {"\u0085x\u0085", "x", "x\u0085", "\u0085x"},
      {"\t\n\v\f\r x \r\n", "x", "x \r\n", "\t\n\v\f\r x"},
      {"\u00A0\u2029a\u202F\u205F", "a", "a\u202F\u205F", "\u00A0\u2029a"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"", "", "", ""},
      {" \u3000 ", "", "", ""},
      // Ill-formed bytes are never white space; the trimming stops at them.
      {" x\xFF ", "x\xFF", "x\xFF ", " x\xFF"},
      {"a\xA0", "a\xA0", "a\xA0", "a\xA0"},
      {"\xC2 ", "\xC2", "\xC2 ", "\xC2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_white_space(c.text), c.both);
    EXPECT_EQ(trim_white_space_start(c.text), c.start);
    EXPECT_EQ(trim_white_space_end(c.text), c.end);
  }
}

// Every white space character of Unicode separates words (no-break space, ideographic space, line
// breaks), runs collapse, both ends drop; other characters and ill-formed bytes stay as written.
TEST(Unicode, JoinsWordsBySingleBlanks) {
  struct Case {
    std::string_view text;
    std::string_view joined;
    size_t words;
  };
  const Case cases[] = {
      {"", "", 0},
      {" \t\r\n ", "", 0},
      {"one", "one", 1},
      {"  Don't   stop, now \n", "Don't stop, now", 3},
      {"a\u00a0b\u3000c\u2028d", "a b c d", 4},
      {"caf\u00e9\u0085bar", "caf\u00e9 bar", 2},
      {"\xff \xfe\xfd", "\xff \xfe\xfd", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(single_spaced(c.text), c.joined) << c.text;
    EXPECT_EQ(split_words(c.text).size(), c.words) << c.text;
  }
}

}  // namespace
}  // namespace selk::base

namespace selk::base {
namespace {

TEST(Unicode, GivesGeneralCategories) {
  const std::pair<char32_t, GeneralCategory> cases[] = {
      {'A', GeneralCategory::kLu},     {'a', GeneralCategory::kLl},    {0x01C5, GeneralCategory::kLt},
      {0x4E2D, GeneralCategory::kLo},  {0x0301, GeneralCategory::kMn}, {'7', GeneralCategory::kNd},
      {0x2160, GeneralCategory::kNl},  {0xB2, GeneralCategory::kNo},   {'_', GeneralCategory::kPc},
      {'-', GeneralCategory::kPd},     {'(', GeneralCategory::kPs},    {'!', GeneralCategory::kPo},
      {'+', GeneralCategory::kSm},     {'$', GeneralCategory::kSc},    {'^', GeneralCategory::kSk},
      {0x1F600, GeneralCategory::kSo}, {' ', GeneralCategory::kZs},    {0x2028, GeneralCategory::kZl},
      {'\n', GeneralCategory::kCc},    {0x200B, GeneralCategory::kCf}, {0xD800, GeneralCategory::kCs},
      {0xE000, GeneralCategory::kCo},  {0xD7A4, GeneralCategory::kCn}, {0x110000, GeneralCategory::kCn},
      {0x20000, GeneralCategory::kLo},  // inside a first/last range
  };
  for (const auto& [c, category] : cases) {
    EXPECT_EQ(static_cast<int>(general_category(c)), static_cast<int>(category))
        << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(canonical_combining_class(0x0301), 230u);
  EXPECT_EQ(canonical_combining_class(0x0323), 220u);
  EXPECT_EQ(canonical_combining_class('a'), 0u);
}

}  // namespace
}  // namespace selk::base
