#include "vantle/config/pass_sentence.h"

#include <gtest/gtest.h>

namespace selk::vantle {
namespace {

TEST(PassSentenceTest, Normalize) {
  struct Case {
    const char* in;
    const char* text;  // after normalize_sentence_text
    const char* sentence;
    size_t words;  // of the normalised sentence
  } cases[] = {
      {"Hello World", "hello world", "hello world", 2},
      {"Ünïcode STAYS Ä", "Ünïcode stays Ä", "Ünïcode stays Ä", 3},
      {"Don't stop", "dont stop", "dont stop", 2},
      {"one: two, three!", "one two three", "one two three", 3},
      {"  many   blanks\there  ", "  many   blanks\there  ", "many blanks here", 3},
      {"apples,pears", "applespears", "applespears", 1},
      {"?? !! . ?", "   ", "", 0},
      {"say \"yes\"; then-go", "say yes then-go", "say yes then-go", 3},
      {"no\u00a0break\u3000ideo\r\nline", "no\u00a0break\u3000ideo\r\nline", "no break ideo line", 4},
      {"", "", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_sentence_text(c.in), c.text) << c.in;
    EXPECT_EQ(normalize_sentence(c.in), c.sentence) << c.in;
    EXPECT_EQ(count_sentence_words(normalize_sentence(c.in)), c.words) << c.in;
  }
}

TEST(PassSentenceTest, CountWords) {
  EXPECT_EQ(count_sentence_words(""), 0u);
  EXPECT_EQ(count_sentence_words(" \t\n"), 0u);
  EXPECT_EQ(count_sentence_words(" a  b\u2003c "), 3u);
  EXPECT_EQ(count_sentence_words("a,b"), 1u);
}

}  // namespace
}  // namespace selk::vantle
