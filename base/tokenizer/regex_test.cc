#include "base/tokenizer/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace selk::base::tokenizer {
namespace {

std::u32string chars(std::string_view text) {
  std::u32string out;
  for (char32_t c : Utf8Chars(text)) out.push_back(c);
  return out;
}

// The matched texts of find_all, joined by "|".
std::string matches(const Regex& r, std::string_view text) {
  const std::u32string cps = chars(text);
  Result<std::vector<Regex::Match>> found = r.find_all(cps);
  if (!found.ok()) return "error: " + found.error().message();
  std::string out;
  for (const Regex::Match& m : *found) {
    if (!out.empty()) out += "|";
    for (size_t k = m.begin; k < m.end; ++k) append_utf8(out, cps[k]);
  }
  return out;
}

struct MatchCase {
  const char* pattern;
  const char* text;
  const char* expected;
};

TEST(Regex, MatchesLeftmostFirst) {
  const MatchCase cases[] = {
      {"abc", "xabcabc", "abc|abc"},
      {"a|ab", "ab", "a"},  // the first alternative wins, not the longest
      {"ab|a", "ab", "ab"},
      {"a+", "caaat", "aaa"},
      {"a+?", "aaa", "a|a|a"},  // lazy
      {"a{2,3}", "aaaaaaa", "aaa|aaa"},
      {"a{2}", "aaaaa", "aa|aa"},
      {"a{2,}", "a aa aaaa", "aa|aaaa"},
      {"x{", "x{", "x{"},  // not a counted repetition: literal
      {"(?:ab)+", "abababa", "ababab"},
      {"[a-c]+", "xabcdcba", "abc|cba"},
      {"[^a-c ]+", "ab de fc", "de|f"},
      {"[]a]+", "]a]b", "]a]"},
      {"[a-]+", "a-b", "a-"},
      {"\\p{L}+", "héllo wörld 中文", "héllo|wörld|中文"},
      {"\\pN+", "a12b٣", "12|٣"},
      {"\\P{L}+", "ab, cd", ", "},
      {"\\p{Lu}", "aBcD", "B|D"},
      {"[\\p{P}\\p{S}]+", "a+-!b", "+-!"},
      {"\\p{M}", "e\u0301", "\u0301"},
      {"\\s+", "a \t\u3000b\n", " \t\u3000|\n"},
      {"\\S+", "ab  cd", "ab|cd"},
      {"\\d+", "x42y", "42"},
      {"\\x41\\x{1F600}\\u00e9", "A\U0001F600\u00e9", "A\U0001F600\u00e9"},
      {"\\r\\n|\\n", "a\r\nb\nc", "\r\n|\n"},
      {"\\s+(?!\\S)|\\s+", "a   b", "  | "},  // the standard trailing-space rule
      {"a(?=b)", "ab ac", "a"},
      {"a(?!b)", "ab ac", "a"},
      {"(?i:'s|'t)", "it'S he's", "'S|'s"},
      {"(?i)abc", "ABC aBc", "ABC|aBc"},
      {"(?i:[a-c]+)", "xAbCd", "AbC"},
      {"(?i:k)", "K\u212Ak", "K|\u212A|k"},  // the Kelvin sign folds to k
      {".+", "ab\ncd", "ab|cd"},
      {"(a|b)*c", "abacbc", "abac|bc"},
      {" ?\\p{L}+| ?\\p{N}+", "hi 42 there", "hi| 42| there"},
  };
  for (const MatchCase& c : cases) {
    Result<Regex> r = Regex::compile(c.pattern);
    ASSERT_TRUE(r.ok()) << c.pattern << ": " << r.error().message();
    EXPECT_EQ(matches(*r, c.text), c.expected) << c.pattern << " on " << c.text;
  }
}

TEST(Regex, FindStartsAtTheGivenPosition) {
  Result<Regex> r = Regex::compile("b+");
  ASSERT_TRUE(r.ok());
  const std::u32string text = U"abba bb";
  Result<std::optional<Regex::Match>> m = r->find(text, 3);
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->has_value());
  EXPECT_EQ((*m)->begin, 5u);
  EXPECT_EQ((*m)->end, 7u);
  Result<std::optional<Regex::Match>> none = r->find(text, 7);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(Regex, RefusesWhatItDoesNotSupport) {
  const std::pair<const char*, const char*> cases[] = {
      {"^a", "anchors"},
      {"a$", "anchors"},
      {"(?<=a)b", "lookbehind or named groups"},
      {"(?P<x>a)", "the group syntax after `(?`"},
      {"a++", "possessive quantifiers"},
      {"(a*)*", "a repeated part that can match the empty text"},
      {"(?:a|)+", "a repeated part that can match the empty text"},
      {"*a", "a quantifier without something to repeat"},
      {"(?=a)*", "a quantifier without something to repeat"},
      {"(ab", "a group without its `)`"},
      {"ab)", "unbalanced `)`"},
      {"[ab", "a class without its `]`"},
      {"[z-a]", "a range out of order"},
      {"\\p{Greek}", "the property `Greek`"},
      {"\\1", "the escape `\\1`"},
      {"\\b", "the escape `\\b`"},
      {"\\x{110000}", "a bad hexadecimal escape"},
      {"a{3,2}", "a repetition `{m,n}` with n below m"},
      {"a{2000}", "a repetition count above 1000"},
      {"(?:(?:a{1000}){1000})", "more than 20000 steps once compiled"},
      {"[[:alpha:]]", "POSIX classes"},
      {"a\\", "a pattern ending in a backslash"},
  };
  for (const auto& [pattern, reason] : cases) {
    Result<Regex> r = Regex::compile(pattern);
    ASSERT_FALSE(r.ok()) << pattern;
    EXPECT_EQ(r.error().message(),
              "unsupported regular expression `" + std::string(pattern) + "`: " + reason);
  }
  std::string deep;
  for (int k = 0; k < 40; ++k) deep += "(?:";
  deep += "a";
  for (int k = 0; k < 40; ++k) deep += ")";
  Result<Regex> r = Regex::compile(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("groups nested too deeply"), std::string::npos);
}

TEST(Regex, StopsARunawayPatternWithASentence) {
  Result<Regex> r = Regex::compile("(?:a+)+b");
  ASSERT_TRUE(r.ok());
  const std::u32string text(40, U'a');
  Result<std::vector<Regex::Match>> found = r->find_all(text);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(), "the regular expression `(?:a+)+b` needs too much work on this text");
}

}  // namespace
}  // namespace selk::base::tokenizer
