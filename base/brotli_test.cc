#include "base/brotli.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace selk::base {
namespace {

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Streams written bit by bit, least significant bit first, as the format packs them.
class BitWriter {
 public:
  BitWriter& bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << used_);
      used_ = (used_ + 1) & 7;
    }
    return *this;
  }
  BitWriter& align() {
    used_ = 0;
    return *this;
  }
  BitWriter& bytes(std::string_view text) {
    align();
    out_.insert(out_.end(), text.begin(), text.end());
    return *this;
  }
  Bytes done() const { return out_; }

 private:
  Bytes out_;
  unsigned used_ = 0;
};

// Window 16, one uncompressed meta-block of `text`, then the empty last meta-block.
BitWriter uncompressed(std::string_view text) {
  BitWriter w;
  w.bits(0, 1);  // window 16
  w.bits(0, 1)
      .bits(0, 2)
      .bits(static_cast<std::uint32_t>(text.size() - 1), 16)
      .bits(1, 1);  // not last, 4 nibbles
  w.bytes(text);
  return w;
}

TEST(BrotliTest, EveryCorpusEntryDecodesToItsInput) {
  const std::string dir = SELK_BROTLI_CORPUS;
  std::ifstream manifest(dir + "/manifest.txt");
  ASSERT_TRUE(manifest.good()) << dir;
  std::string line;
  int checked = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, q, w;
    fields >> name >> q >> w;
    const Bytes raw = read_file(dir + "/" + name + ".raw");
    const Bytes packed = read_file(dir + "/" + name + ".q" + q + ".w" + w + ".br");
    ASSERT_FALSE(packed.empty()) << line;
    auto out = brotli_decompress(packed);
    ASSERT_TRUE(out.ok()) << line << ": " << out.error().message();
    ASSERT_EQ(*out, raw) << line;
    // The exact size as the limit is enough; one byte less is refused.
    ASSERT_TRUE(brotli_decompress(packed, raw.size()).ok()) << line;
    if (!raw.empty()) {
      auto short_limit = brotli_decompress(packed, raw.size() - 1);
      ASSERT_FALSE(short_limit.ok()) << line;
      EXPECT_EQ(short_limit.error().message(),
                "brotli: the data would exceed " + std::to_string(raw.size() - 1) + " bytes");
    }
    ++checked;
  }
  EXPECT_GT(checked, 700);
}

TEST(BrotliTest, HandWrittenStreams) {
  EXPECT_EQ(*brotli_decompress(uncompressed("abc").bits(1, 1).bits(1, 1).done()), Bytes({'a', 'b', 'c'}));
  // Metadata is skipped; it yields nothing.
  const Bytes metadata = BitWriter()
                             .bits(0, 1)
                             .bits(0, 1)
                             .bits(3, 2)  // metadata
                             .bits(0, 1)  // reserved
                             .bits(1, 2)  // one length byte
                             .bits(2, 8)  // three bytes
                             .bytes("xyz")
                             .bits(1, 1)
                             .bits(1, 1)
                             .done();
  EXPECT_EQ(*brotli_decompress(metadata), Bytes());
}

TEST(BrotliTest, DamagedStreamsFailWithTheirSentence) {
  struct Case {
    const char* what;
    Bytes stream;
    const char* error;
  };
  Bytes trailing = uncompressed("abc").bits(1, 1).bits(1, 1).done();
  trailing.push_back(0);
  Bytes cut = uncompressed("abc").done();
  cut.pop_back();
  const Case cases[] = {
      {"empty input", {}, "brotli: the stream ends early"},
      {"window pattern 0010001", {0x11}, "brotli: the window size is not valid"},
      {"non-zero padding after the end", {0x86}, "brotli: padding bits are not zero"},
      {"bytes after the end", trailing, "brotli: data follows the end of the stream"},
      {"uncompressed block cut short", cut, "brotli: the stream ends early"},
      {"no last meta-block", uncompressed("abc").done(), "brotli: the stream ends early"},
      {"uncompressed block with non-zero padding",
       BitWriter().bits(0, 1).bits(0, 1).bits(0, 2).bits(0, 16).bits(1, 1).bits(1, 3).bytes("a").done(),
       "brotli: padding bits are not zero"},
      {"a fifth nibble that is zero",
       BitWriter().bits(0, 1).bits(0, 1).bits(1, 2).bits(0, 20).bits(1, 1).done(),
       "brotli: a meta-block length has a needless nibble"},
      {"metadata reserved bit", BitWriter().bits(0, 1).bits(0, 1).bits(3, 2).bits(1, 1).done(),
       "brotli: a reserved bit is set"},
      {"metadata length with a needless byte",
       BitWriter().bits(0, 1).bits(0, 1).bits(3, 2).bits(0, 1).bits(2, 2).bits(5, 8).bits(0, 8).done(),
       "brotli: a metadata length has a needless byte"},
      {"simple code naming a symbol twice",
       // Last meta-block of 1 byte, compressed: one type each, no postfix, literal modes, trees.
       BitWriter()
           .bits(0, 1)
           .bits(1, 1)
           .bits(0, 1)
           .bits(0, 2)
           .bits(0, 16)  // last, not empty, length 1
           .bits(0, 1)
           .bits(0, 1)
           .bits(0, 1)  // one block type of each kind
           .bits(0, 2)
           .bits(0, 4)  // no postfix, no direct codes
           .bits(0, 2)  // literal context mode
           .bits(0, 1)
           .bits(0, 1)  // one literal tree, one distance tree
           .bits(1, 2)
           .bits(1, 2)
           .bits('a', 8)
           .bits('a', 8)  // simple code: 'a' twice
           .done(),
       "brotli: a prefix code names a symbol twice"},
      {"simple code with a symbol outside the alphabet",
       BitWriter()
           .bits(0, 1)
           .bits(1, 1)
           .bits(0, 1)
           .bits(0, 2)
           .bits(0, 16)
           .bits(0, 1)
           .bits(0, 1)
           .bits(0, 1)
           .bits(0, 2)
           .bits(0, 4)
           .bits(0, 2)
           .bits(0, 1)
           .bits(0, 1)
           .bits(1, 2)
           .bits(0, 2)
           .bits('a', 8)  // literal code: 'a' alone
           .bits(1, 2)
           .bits(0, 2)
           .bits(1000, 10)  // command code: symbol 1000 of 704
           .done(),
       "brotli: a prefix code names a symbol outside its alphabet"},
      {"complex code that is over-full",
       BitWriter()
           .bits(0, 1)
           .bits(1, 1)
           .bits(0, 1)
           .bits(0, 2)
           .bits(0, 16)
           .bits(0, 1)
           .bits(0, 1)
           .bits(0, 1)
           .bits(0, 2)
           .bits(0, 4)
           .bits(0, 2)
           .bits(0, 1)
           .bits(0, 1)
           .bits(0, 2)  // complex code, HSKIP 0
           .bits(0b0111, 4)
           .bits(0b011, 3)
           .bits(0b0111, 4)  // lengths 1, 2, 1: more than the space
           .done(),
       "brotli: a prefix code is incomplete or over-full"},
  };
  for (const Case& c : cases) {
    auto out = brotli_decompress(c.stream);
    ASSERT_FALSE(out.ok()) << c.what;
    EXPECT_EQ(out.error().message(), c.error) << c.what;
  }
}

TEST(BrotliTest, EveryDamageOfACorpusStreamFailsOrDecodesWithinTheLimit) {
  // A flipped bit anywhere, and every truncation, of a small text stream: the decoder must stay in
  // bounds (the sanitizers watch) and either fail with a sentence or give output within the limit.
  const std::string dir = SELK_BROTLI_CORPUS;
  const Bytes packed = read_file(dir + "/repeated.q9.w16.br");
  ASSERT_FALSE(packed.empty());
  for (std::size_t cut = 0; cut < packed.size(); ++cut) {
    auto out = brotli_decompress(ByteView(packed.data(), cut));
    ASSERT_FALSE(out.ok()) << cut;
    ASSERT_EQ(out.error().message().rfind("brotli: ", 0), 0u);
  }
  for (std::size_t bit = 0; bit < packed.size() * 8; ++bit) {
    Bytes damaged = packed;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto out = brotli_decompress(damaged, 1 << 20);
    if (out.ok()) {
      ASSERT_LE(out->size(), 1u << 20);
    } else {
      ASSERT_EQ(out.error().message().rfind("brotli: ", 0), 0u) << out.error().message();
    }
  }
}

}  // namespace
}  // namespace selk::base
