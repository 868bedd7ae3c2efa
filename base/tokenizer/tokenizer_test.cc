#include "base/tokenizer/tokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"

namespace selk::base::tokenizer {
namespace {

// GPT-2's printable stand-in for byte `b`, as tokenizer files spell their byte-level tokens.
std::string byte_char(int b) {
  int n = 0;
  for (int k = 0; k < 256; ++k) {
    const bool printable = (k >= 33 && k <= 126) || (k >= 161 && k <= 172) || (k >= 174 && k <= 255);
    if (k == b) return encode_utf8(printable ? static_cast<char32_t>(k) : static_cast<char32_t>(256 + n));
    if (!printable) ++n;
  }
  return "";
}
std::string bytes_as_chars(std::string_view raw) {
  std::string out;
  for (char c : raw) out += byte_char(static_cast<unsigned char>(c));
  return out;
}

// A tokenizer.json put together from its parts (JSON texts).
struct File {
  std::string normalizer = "null";
  std::string pre_tokenizer = "null";
  std::string added = "[]";
  std::map<std::string, uint64_t> vocab;
  std::string merges = "[]";
  std::string model_extra;

  std::string json() const {
    json::Value v = json::Value::object();
    for (const auto& [k, id] : vocab) v[k] = id;
    return R"({"version":"1.0","truncation":null,"padding":null,"added_tokens":)" + added +
           R"(,"normalizer":)" + normalizer + R"(,"pre_tokenizer":)" + pre_tokenizer +
           R"(,"post_processor":{"type":"TemplateProcessing"},"decoder":{"type":"ByteLevel"},"model":{"type":"BPE",)" +
           model_extra + R"("vocab":)" + json::to_compact_text(v) + R"(,"merges":)" + merges + "}}";
  }
};

constexpr const char* kSplitPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+)";

// Byte-level: every byte is a token whose id is the byte's value; a few merges; the chat markers.
File byte_level_file() {
  File f;
  f.normalizer = R"({"type":"NFC"})";
  f.pre_tokenizer =
      std::string(R"({"type":"Sequence","pretokenizers":[{"type":"Split","pattern":{"Regex":")") +
      kSplitPattern +
      R"("},"behavior":"Isolated","invert":false},{"type":"ByteLevel","add_prefix_space":false,"trim_offsets":false,"use_regex":false}]})";
  for (int b = 0; b < 256; ++b) f.vocab[byte_char(b)] = static_cast<uint64_t>(b);
  f.vocab["he"] = 256;
  f.vocab["ll"] = 257;
  f.vocab["hell"] = 258;
  f.vocab[byte_char(' ') + "w"] = 259;
  f.vocab[bytes_as_chars("\xE4\xB8")] = 260;
  f.merges = R"(["h e", ["l", "l"], "he ll", ")" + byte_char(' ') + R"( w", ")" + byte_char(0xE4) + " " +
             byte_char(0xB8) + R"("])";
  f.added =
      R"([{"id":300,"content":"<|im_start|>","single_word":false,"lstrip":false,"rstrip":false,"normalized":false,"special":true},
               {"id":301,"content":"<|im_end|>","single_word":false,"lstrip":false,"rstrip":false,"normalized":false,"special":true},
               {"id":302,"content":"<mask>","single_word":false,"lstrip":true,"rstrip":true,"normalized":false,"special":true},
               {"id":303,"content":"cat","single_word":true,"lstrip":false,"rstrip":false,"normalized":true,"special":false}])";
  return f;
}

Tokenizer load(const File& f) {
  Result<Tokenizer> t = Tokenizer::from_json(f.json());
  EXPECT_TRUE(t.ok()) << t.error().message();
  return std::move(t).value();
}

struct EncodeCase {
  const char* name;
  std::string text;
  std::vector<Token> expected;
};

void expect_encodes(const Tokenizer& t, const EncodeCase& c) {
  Result<std::vector<Token>> got = t.encode(c.text);
  ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
  ASSERT_EQ(got->size(), c.expected.size()) << c.name;
  for (size_t k = 0; k < c.expected.size(); ++k) {
    EXPECT_EQ((*got)[k].id, c.expected[k].id) << c.name << " token " << k;
    EXPECT_EQ((*got)[k].begin, c.expected[k].begin) << c.name << " token " << k;
    EXPECT_EQ((*got)[k].end, c.expected[k].end) << c.name << " token " << k;
  }
}

TEST(Tokenizer, EncodesByteLevelTextWithRanges) {
  const Tokenizer t = load(byte_level_file());
  const EncodeCase cases[] = {
      {"empty", "", {}},
      {"ascii with merges", "hello", {{258, 0, 4}, {'o', 4, 5}}},
      {"a space joins the next word",
       "he world",
       {{256, 0, 2}, {259, 2, 4}, {'o', 4, 5}, {'r', 5, 6}, {'l', 6, 7}, {'d', 7, 8}}},
      // "e" and U+0301 compose to "é" (C3 A9); both bytes cover the original three.
      {"accented Latin composed by NFC",
       "cafe\xCC\x81",
       {{'c', 0, 1}, {'a', 1, 2}, {'f', 2, 3}, {0xC3, 3, 6}, {0xA9, 3, 6}}},
      {"precomposed stays", "\xC3\xA9", {{0xC3, 0, 2}, {0xA9, 0, 2}}},
      // U+4E2D is E4 B8 AD: the first two bytes merge, every token covers the whole character.
      {"CJK split inside a character",
       "\xE4\xB8\xAD\xE6\x96\x87",
       {{260, 0, 3}, {0xAD, 0, 3}, {0xE6, 3, 6}, {0x96, 3, 6}, {0x87, 3, 6}}},
      {"emoji", "\xF0\x9F\x98\x80", {{0xF0, 0, 4}, {0x9F, 0, 4}, {0x98, 0, 4}, {0x80, 0, 4}}},
      {"marker in the middle", "a<|im_end|>b", {{'a', 0, 1}, {301, 1, 11}, {'b', 11, 12}}},
      {"markers at both ends", "<|im_start|>x<|im_end|>", {{300, 0, 12}, {'x', 12, 13}, {301, 13, 23}}},
      {"markers side by side", "<|im_end|><|im_start|>", {{301, 0, 10}, {300, 10, 22}}},
      {"a broken marker is text",
       "<|im_end>",
       {{'<', 0, 1},
        {'|', 1, 2},
        {'i', 2, 3},
        {'m', 3, 4},
        {'_', 4, 5},
        {'e', 5, 6},
        {'n', 6, 7},
        {'d', 7, 8},
        {'>', 8, 9}}},
      {"lstrip and rstrip take the blanks", "a  <mask>  b", {{'a', 0, 1}, {302, 1, 11}, {'b', 11, 12}}},
      {"single word alone", "a cat", {{'a', 0, 1}, {' ', 1, 2}, {303, 2, 5}}},
      {"single word inside a word is text", "cats", {{'c', 0, 1}, {'a', 1, 2}, {'t', 2, 3}, {'s', 3, 4}}},
      {"ill-formed bytes read as U+FFFD", "a\xFF", {{'a', 0, 1}, {0xEF, 1, 2}, {0xBF, 1, 2}, {0xBD, 1, 2}}},
  };
  for (const EncodeCase& c : cases) expect_encodes(t, c);
}

TEST(Tokenizer, ByteLevelPrefixSpaceBelongsToTheFirstCharacter) {
  File f = byte_level_file();
  f.pre_tokenizer = R"({"type":"ByteLevel","add_prefix_space":true,"trim_offsets":true,"use_regex":true})";
  const Tokenizer t = load(f);
  expect_encodes(
      t, {"prefix space",
          "hi you",
          {{' ', 0, 1}, {'h', 0, 1}, {'i', 1, 2}, {' ', 2, 3}, {'y', 3, 4}, {'o', 4, 5}, {'u', 5, 6}}});
}

TEST(Tokenizer, MergesInBothFormsGiveOneResult) {
  File strings = byte_level_file();
  strings.merges = R"(["h e", "l l", "he ll"])";
  File pairs = byte_level_file();
  pairs.merges = R"([["h", "e"], ["l", "l"], ["he", "ll"]])";
  for (const File& f : {strings, pairs}) {
    expect_encodes(load(f), {"hello", "hello", {{258, 0, 4}, {'o', 4, 5}}});
  }
  // Ranks decide, not positions: "l l" first would leave "he" + "ll".
  File reordered = byte_level_file();
  reordered.merges = R"(["l l", "h e"])";
  expect_encodes(load(reordered), {"ranks", "hello", {{256, 0, 2}, {257, 2, 4}, {'o', 4, 5}}});
}

// Characters as units (no byte-level step), for byte fallback, unknown tokens and normalizers.
File char_file() {
  File f;
  f.vocab = {{"<unk>", 0},
             {"a", 1},
             {"b", 2},
             {"<0xC3>", 3},
             {"<0xA9>", 4},
             {"\xE2\x96\x81", 5},
             {"\xE2\x96\x81"
              "a",
              6},
             {"\xE2\x96\x81"
              "b",
              7}};
  f.merges = R"(["▁ a", "▁ b"])";
  return f;
}

TEST(Tokenizer, FallsBackToBytesOrTheUnknownToken) {
  File fallback = char_file();
  fallback.model_extra = R"("byte_fallback":true,"unk_token":"<unk>",)";
  expect_encodes(load(fallback), {"byte fallback",
                                  "a\xC3\xA9"
                                  "b",
                                  {{1, 0, 1}, {3, 1, 3}, {4, 1, 3}, {2, 3, 4}}});
  // A character whose bytes are not all there falls back to the unknown token.
  expect_encodes(load(fallback), {"partial fallback", "\xC3\xA8", {{0, 0, 2}}});

  File fused = char_file();
  fused.model_extra = R"("unk_token":"<unk>","fuse_unk":true,)";
  expect_encodes(load(fused), {"fused unknowns", "a??b", {{1, 0, 1}, {0, 1, 3}, {2, 3, 4}}});
  File unfused = char_file();
  unfused.model_extra = R"("unk_token":"<unk>",)";
  expect_encodes(load(unfused), {"unknowns", "a??", {{1, 0, 1}, {0, 1, 2}, {0, 2, 3}}});

  Result<std::vector<Token>> none = load(char_file()).encode("a?");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "the tokenizer's vocabulary cannot spell `?` and has no unknown token");
}

TEST(Tokenizer, NormalizersKeepTheOriginalRanges) {
  File f = char_file();
  f.normalizer =
      R"({"type":"Sequence","normalizers":[{"type":"Strip","strip_left":true,"strip_right":true},{"type":"Prepend","prepend":"▁"},{"type":"Replace","pattern":{"String":" "},"content":"▁"}]})";
  const Tokenizer t = load(f);
  // "▁a▁b": the prepended mark belongs to "a"; the replaced blank covers the blank.
  expect_encodes(t, {"prepend and replace", "  a b ", {{6, 2, 3}, {7, 3, 5}}});

  File regex = char_file();
  regex.normalizer = R"({"type":"Replace","pattern":{"Regex":"\\s+"},"content":"▁"})";
  expect_encodes(load(regex), {"regex replace", "a \t b", {{1, 0, 1}, {7, 1, 5}}});
}

TEST(Tokenizer, SplitBehaviours) {
  struct Case {
    const char* behavior;
    bool invert;
    const char* pieces;
  };
  const Case cases[] = {
      {"Removed", false, "a|b|c"},
      {"Isolated", false, "a|-|b|-|-|c"},
      {"MergedWithPrevious", false, "a-|b-|-|c"},
      {"MergedWithNext", false, "a|-b|-|-c"},
      {"Contiguous", false, "a|-|b|--|c"},
      {"Removed", true, "-|-|-"},
  };
  for (const Case& c : cases) {
    File f;
    for (const char* piece : {"a", "b", "c", "-", "a-", "b-", "-b", "-c", "--"})
      f.vocab[piece] = f.vocab.size();
    f.model_extra = R"("ignore_merges":true,)";
    f.pre_tokenizer = std::string(R"({"type":"Split","pattern":{"String":"-"},"behavior":")") + c.behavior +
                      R"(","invert":)" + (c.invert ? "true" : "false") + "}";
    const Tokenizer t = load(f);
    const std::string text = "a-b--c";
    Result<std::vector<Token>> got = t.encode(text);
    ASSERT_TRUE(got.ok()) << got.error().message();
    std::string pieces;
    for (const Token& tok : *got) {
      if (!pieces.empty()) pieces += '|';
      pieces.append(text, tok.begin, tok.end - tok.begin);
    }
    EXPECT_EQ(pieces, c.pieces) << c.behavior << (c.invert ? " inverted" : "");
  }
}

TEST(Tokenizer, KnowsItsTokens) {
  const Tokenizer t = load(byte_level_file());
  EXPECT_EQ(t.token_id("<|im_end|>"), 301u);
  EXPECT_EQ(t.token_id("hell"), 258u);
  EXPECT_EQ(t.token_id("nope"), std::nullopt);
  EXPECT_EQ(t.size(), 265u);
}

TEST(Tokenizer, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::function<void(File&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"normalizer type", [](File& f) { f.normalizer = R"({"type":"Lowercase"})"; },
       "unsupported normalizer type `Lowercase`"},
      {"pre_tokenizer type", [](File& f) { f.pre_tokenizer = R"({"type":"Metaspace","replacement":"x"})"; },
       "unsupported pre_tokenizer type `Metaspace`"},
      {"nested type",
       [](File& f) { f.pre_tokenizer = R"({"type":"Sequence","pretokenizers":[{"type":"Digits"}]})"; },
       "unsupported pre_tokenizer type `Digits`"},
      {"split behaviour",
       [](File& f) {
         f.pre_tokenizer = R"({"type":"Split","pattern":{"String":"-"},"behavior":"Sideways"})";
       },
       "unsupported pre_tokenizer `Split` behavior `Sideways`"},
      {"step after byte level",
       [](File& f) {
         f.pre_tokenizer =
             R"({"type":"Sequence","pretokenizers":[{"type":"ByteLevel"},{"type":"Split","pattern":{"String":"-"},"behavior":"Isolated"}]})";
       },
       "the pre_tokenizer has a step after `ByteLevel`, which is not supported"},
      {"pattern",
       [](File& f) { f.normalizer = R"j({"type":"Replace","pattern":{"Regex":"(?<=a)"},"content":""})j"; },
       "unsupported regular expression `(?<=a)`: lookbehind or named groups"},
      {"model type", [](File& f) { f.model_extra = R"("type":"WordPiece",)"; },
       "unsupported model type `WordPiece`"},
      {"dropout", [](File& f) { f.model_extra = R"("dropout":0.1,)"; },
       "unsupported model dropout (only null or 0) at line 4 column "},
      {"unknown merge part", [](File& f) { f.merges = R"(["h zz"])"; },
       "the merge `h zz` names a token the vocabulary lacks"},
      {"merge result missing", [](File& f) { f.merges = R"(["a b"])"; },
       "the merge `a b` makes a token the vocabulary lacks"},
      {"malformed merge", [](File& f) { f.merges = R"(["a b c"])"; },
       "a merge must be two tokens separated by one blank at line 4 column "},
      {"repeated id", [](File& f) { f.vocab["zz"] = 5; },
       "the tokenizer's vocabulary gives id 5 to two tokens"},
      {"id too large", [](File& f) { f.vocab["zz"] = 4294967296ull; },
       "the tokenizer's vocabulary has an id that is not a whole number below 2^32 at line 4 column "},
      {"added disagrees with vocab",
       [](File& f) { f.added = R"([{"id":7,"content":"hell","special":true}])"; },
       "the added token `hell` has id 7 but the vocabulary gives it 258"},
      {"added takes a vocab id", [](File& f) { f.added = R"([{"id":104,"content":"<x>","special":true}])"; },
       "the added token `<x>` has id 104, which the vocabulary gives to `h`"},
      {"added twice", [](File& f) { f.added = R"([{"id":400,"content":"<x>"},{"id":401,"content":"<x>"}])"; },
       "the tokenizer's added tokens hold `<x>` twice"},
      {"unknown token missing", [](File& f) { f.model_extra = R"("unk_token":"<unk>",)"; },
       "the tokenizer's unknown token `<unk>` is not in the vocabulary"},
  };
  for (const Case& c : cases) {
    File f = byte_level_file();
    c.change(f);
    Result<Tokenizer> t = Tokenizer::from_json(f.json());
    ASSERT_FALSE(t.ok()) << c.name;
    EXPECT_EQ(t.error().message().substr(0, c.expected.size()), c.expected)
        << c.name << ": " << t.error().message();
  }
  const std::pair<std::string, std::string> texts[] = {
      {"[]", "the tokenizer file is not a JSON object"},
      {"{}", "the tokenizer file has no `model`"},
      {R"({"model":{"type":"BPE","vocab":{"a":0},"merges":[]})", "EOF while parsing"},
      {R"({"model":{"type":"BPE","merges":[]}})", "the tokenizer's model has no `vocab`"},
  };
  for (const auto& [text, expected] : texts) {
    Result<Tokenizer> t = Tokenizer::from_json(text);
    ASSERT_FALSE(t.ok()) << text;
    EXPECT_NE(t.error().message().find(expected), std::string::npos) << t.error().message();
  }
}

}  // namespace
}  // namespace selk::base::tokenizer
