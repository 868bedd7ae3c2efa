// The tokenizer over arbitrary input. The first byte picks what the rest is:
//   0..127   a text for a small byte-level tokenizer with chat markers, NFC and a splitting pattern;
//   128..191 a tokenizer.json, which, when it loads, encodes a fixed text and the file itself;
//   192..255 a regular expression, which, when it compiles, searches a fixed text and itself.
// Nothing may crash or read outside the input; every token's range lies inside the text, covers at
// least one byte, starts and ends on character boundaries and never goes backwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/tokenizer/regex.h"
#include "base/tokenizer/tokenizer.h"
#include "base/utf8.h"

namespace {

using namespace selk::base;
using namespace selk::base::tokenizer;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string byte_char(int b) {
  int n = 0;
  for (int k = 0; k < 256; ++k) {
    const bool printable = (k >= 33 && k <= 126) || (k >= 161 && k <= 172) || (k >= 174 && k <= 255);
    if (k == b) return encode_utf8(printable ? static_cast<char32_t>(k) : static_cast<char32_t>(256 + n));
    if (!printable) ++n;
  }
  return "";
}

const Tokenizer& small_tokenizer() {
  static const Tokenizer t = [] {
    std::string vocab;
    for (int b = 0; b < 256; ++b) {
      std::string key;
      json::append_string(key, byte_char(b));
      vocab += (b ? "," : "") + key + ":" + std::to_string(b);
    }
    vocab += R"(,"he":256,"ll":257,"hell":258)";
    const std::string text =
        R"({"added_tokens":[{"id":300,"content":"<|im_start|>","special":true,"normalized":false},)"
        R"({"id":301,"content":"<|im_end|>","special":true,"normalized":false},)"
        R"({"id":302,"content":"<m>","lstrip":true,"rstrip":true,"normalized":true}],)"
        R"("normalizer":{"type":"NFC"},)"
        R"("pre_tokenizer":{"type":"Sequence","pretokenizers":[{"type":"Split","pattern":{"Regex":)"
        R"("(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?[\\p{L}\\p{M}]+|\\p{N}| ?[^\\s\\p{L}\\p{M}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"},)"
        R"("behavior":"Isolated","invert":false},{"type":"ByteLevel","add_prefix_space":false,"use_regex":false}]},)"
        R"("model":{"type":"BPE","vocab":{)" +
        vocab + R"(},"merges":["h e","l l","he ll"]}})";
    Result<Tokenizer> r = Tokenizer::from_json(text);
    require(r.ok());
    return std::move(r).value();
  }();
  return t;
}

void check_ranges(std::string_view text, const std::vector<Token>& tokens) {
  // Character starts, with ill-formed subparts as one character each.
  std::string starts(text.size() + 1, 0);
  for (size_t i = 0; i < text.size();) {
    starts[i] = 1;
    i += decode_utf8_at(text, i).length;
  }
  starts[text.size()] = 1;
  size_t last_begin = 0;
  for (const Token& t : tokens) {
    require(t.begin < t.end && t.end <= text.size());
    require(starts[t.begin] && starts[t.end]);
    require(t.begin >= last_begin);
    last_begin = t.begin;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] < 128) {
    Result<std::vector<Token>> tokens = small_tokenizer().encode(rest);
    require(tokens.ok());
    check_ranges(rest, *tokens);
  } else if (data[0] < 192) {
    Result<Tokenizer> t = Tokenizer::from_json(rest);
    if (t.ok()) {
      for (std::string_view text :
           {std::string_view("Hello <|im_end|> w\xC3\xB6rld \xE4\xB8\xAD 42!"), rest}) {
        Result<std::vector<Token>> tokens = t->encode(text);
        if (tokens.ok()) check_ranges(text, *tokens);
      }
    }
  } else {
    Result<Regex> r = Regex::compile(rest);
    if (r.ok()) {
      std::u32string text = U"It's 42 caf\u00e9s \u4e2d\u6587!\n\n  ok";
      for (char32_t c : Utf8Chars(rest)) text.push_back(c);
      Result<std::vector<Regex::Match>> found = r->find_all(text);
      if (found.ok()) {
        size_t last = 0;
        for (const Regex::Match& m : *found) {
          require(m.begin >= last && m.begin <= m.end && m.end <= text.size());
          last = m.end;
        }
      }
    }
  }
  return 0;
}
