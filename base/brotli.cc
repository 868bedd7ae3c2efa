#include "base/brotli.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/brotli_dictionary.h"

namespace selk::base {
namespace {

namespace dict = brotli_internal;

Error fault(const char* what) { return Error(std::string("brotli: ") + what); }

// Reads the stream's bits from the least significant end of each byte. Past the end of the input it
// shifts in zero bytes and counts them, so that a decoder may look ahead freely; `overrun` tells when
// a bit that does not exist was actually consumed.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : next_(data), end_(data + size) {}

  // At least 56 bits in the buffer afterwards. Bits above the count are always zero.
  void fill() {
    if (bits_ >= 56) return;
    if (end_ - next_ >= 8) {
      std::uint64_t word = 0;
      const unsigned take = (63 - bits_) >> 3;
      for (int i = 7; i >= 0; --i) word = (word << 8) | next_[i];
      buffer_ |= (word & (~std::uint64_t{0} >> (64 - take * 8))) << bits_;
      next_ += take;
      bits_ += take * 8;
      return;
    }
    while (bits_ <= 56) {
      std::uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        ++padded_;
      }
      buffer_ |= byte << bits_;
      bits_ += 8;
    }
  }

  std::uint64_t peek() const { return buffer_; }
  void drop(unsigned n) {
    buffer_ >>= n;
    bits_ -= n;
  }
  // n <= 32; the buffer must hold n bits (call fill first).
  std::uint32_t take(unsigned n) {
    const std::uint32_t v = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return v;
  }
  std::uint32_t read(unsigned n) {
    fill();
    return take(n);
  }

  bool overrun() const { return padded_ * 8 > bits_; }

  // Skips to the next byte boundary; false when a skipped bit is not zero.
  bool align() {
    const unsigned n = bits_ & 7;
    return read(n) == 0;
  }

  // Bytes still unread after `align`, counting those already in the buffer.
  std::size_t bytes_left() const {
    const std::size_t buffered = bits_ / 8;
    const std::size_t real = buffered > padded_ ? buffered - padded_ : 0;
    return real + static_cast<std::size_t>(end_ - next_);
  }

  // Copies (or, with a null `out`, skips) n whole bytes after `align`; false when fewer remain.
  bool copy_bytes(std::uint8_t* out, std::size_t n) {
    if (overrun() || bytes_left() < n) return false;
    while (n > 0 && bits_ >= 8) {
      const std::uint8_t b = static_cast<std::uint8_t>(take(8));
      if (out != nullptr) *out++ = b;
      --n;
    }
    if (n == 0) return true;
    // The buffer is empty now, and no zero byte was padded in (bytes_left counted them out).
    if (out != nullptr) std::memcpy(out, next_, n);
    next_ += n;
    return true;
  }

 private:
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t buffer_ = 0;
  unsigned bits_ = 0;
  std::size_t padded_ = 0;
};

// One entry of a prefix-code table. The root table is indexed by the next 8 bits; an entry with
// `sub` set points at a second-level table of 2^sub entries (at `value`, from the table's start)
// indexed by the bits after those 8.
struct Entry {
  std::uint16_t value = 0;
  std::uint8_t bits = 0;
  std::uint8_t sub = 0;
};

constexpr unsigned kRootBits = 8;
constexpr std::size_t kSlack = 16;
constexpr unsigned kMaxCodeLength = 15;

// Prefix-code tables of one kind (all literal codes of a meta-block, say), stored back to back.
class CodeSet {
 public:
  void clear() {
    entries_.clear();
    starts_.clear();
  }
  const Entry* table(std::size_t i) const { return entries_.data() + starts_[i]; }
  std::size_t size() const { return starts_.size(); }

  // Appends the canonical code of `lengths` (0 means the symbol is absent). The caller has checked
  // that the lengths form a complete code, or that exactly one symbol is present (it then takes no
  // bits).
  void add(const std::uint8_t* lengths, std::size_t alphabet) {
    const std::size_t start = entries_.size();
    starts_.push_back(start);
    entries_.resize(start + (std::size_t{1} << kRootBits));
    std::array<std::uint16_t, kMaxCodeLength + 1> count{};
    std::size_t present = 0;
    std::size_t only = 0;
    for (std::size_t s = 0; s < alphabet; ++s) {
      if (lengths[s] != 0) {
        ++count[lengths[s]];
        ++present;
        only = s;
      }
    }
    if (present <= 1) {
      for (std::size_t i = 0; i < (std::size_t{1} << kRootBits); ++i) {
        entries_[start + i] = Entry{static_cast<std::uint16_t>(only), 0, 0};
      }
      return;
    }
    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = code;
    }
    // First pass: codes of at most 8 bits fill the root; longer ones size their second-level table.
    std::array<std::uint8_t, 1u << kRootBits> sub_bits{};
    std::array<std::uint32_t, kMaxCodeLength + 2> first = next;
    for (std::size_t s = 0; s < alphabet; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      const std::uint32_t rev = reverse(next[len]++, len);
      if (len <= kRootBits) {
        for (std::uint32_t i = rev; i < (1u << kRootBits); i += 1u << len) {
          entries_[start + i] = Entry{static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(len), 0};
        }
      } else {
        std::uint8_t& b = sub_bits[rev & ((1u << kRootBits) - 1)];
        if (len - kRootBits > b) b = static_cast<std::uint8_t>(len - kRootBits);
      }
    }
    for (std::uint32_t i = 0; i < (1u << kRootBits); ++i) {
      if (sub_bits[i] == 0) continue;
      const std::size_t at = entries_.size();
      entries_.resize(at + (std::size_t{1} << sub_bits[i]));
      entries_[start + i] = Entry{static_cast<std::uint16_t>(at - start), 0, sub_bits[i]};
    }
    next = first;
    for (std::size_t s = 0; s < alphabet; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      const std::uint32_t rev = reverse(next[len]++, len);
      if (len <= kRootBits) continue;
      const Entry root = entries_[start + (rev & ((1u << kRootBits) - 1))];
      const unsigned extra = len - kRootBits;
      for (std::uint32_t i = rev >> kRootBits; i < (1u << root.sub); i += 1u << extra) {
        entries_[start + root.value + i] =
            Entry{static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(extra), 0};
      }
    }
  }

 private:
  static std::uint32_t reverse(std::uint32_t code, unsigned len) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < len; ++i) {
      r = (r << 1) | (code & 1);
      code >>= 1;
    }
    return r;
  }

  std::vector<Entry> entries_;
  std::vector<std::size_t> starts_;
};

// The next symbol of `table`; the reader must hold 15 bits.
inline std::uint32_t decode_symbol(const Entry* table, BitReader& in) {
  const std::uint64_t bits = in.peek();
  const Entry* e = table + (bits & ((1u << kRootBits) - 1));
  if (e->sub != 0) {
    in.drop(kRootBits);
    e = table + e->value + ((bits >> kRootBits) & ((1u << e->sub) - 1));
  }
  in.drop(e->bits);
  return e->value;
}

// Context lookup tables of the format (RFC 7932 section 7.1).
// kLut0 by the previous byte: white space, punctuation by kind, digits, vowels and consonants in
// both cases, and UTF-8 lead and continuation bytes.
constexpr std::array<std::uint8_t, 256> make_lut0() {
  std::array<std::uint8_t, 256> t{};
  constexpr const char* kPunctuation = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  constexpr std::uint8_t kPunctuationValue[] = {8,  12, 16, 12, 12, 20, 12, 16, 24, 28, 12,
                                                12, 32, 12, 36, 12, 32, 32, 24, 40, 28, 12,
                                                12, 24, 12, 28, 12, 12, 12, 24, 12, 28, 12};
  t['\t'] = t['\n'] = t['\r'] = 4;
  for (int i = 0; kPunctuation[i] != 0; ++i)
    t[static_cast<unsigned char>(kPunctuation[i])] = kPunctuationValue[i];
  for (int c = '0'; c <= '9'; ++c) t[c] = 44;
  for (int c = 'A'; c <= 'Z'; ++c) {
    const bool vowel = c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
    t[c] = vowel ? 48 : 52;
    t[c + 32] = vowel ? 56 : 60;
  }
  for (int c = 128; c < 192; ++c) t[c] = c & 1;
  for (int c = 192; c < 256; ++c) t[c] = 2 + (c & 1);
  return t;
}
constexpr std::array<std::uint8_t, 256> kLut0 = make_lut0();

constexpr std::array<std::uint8_t, 256> make_lut1() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 32; c < 128; ++c) {
    if ((c >= '0' && c <= '9')) {
      t[c] = 2;
    } else if (c >= 'A' && c <= 'Z') {
      t[c] = 2;
    } else if (c >= 'a' && c <= 'z') {
      t[c] = 3;
    } else if (c == ' ') {
      t[c] = 0;
    } else if (c == 127) {
      t[c] = 0;
    } else {
      t[c] = 1;
    }
  }
  for (int c = 224; c < 256; ++c) t[c] = 2;
  return t;
}
constexpr std::array<std::uint8_t, 256> kLut1 = make_lut1();

constexpr std::array<std::uint8_t, 256> make_lut2() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c == 0 ? 0 : c < 16 ? 1 : c < 64 ? 2 : c < 128 ? 3 : c < 192 ? 4 : c < 240 ? 5 : c < 255 ? 6 : 7;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kLut2 = make_lut2();

// The literal context of each mode as two lookups: kContext[mode][p1] | kContext[mode][256 + p2].
constexpr std::array<std::array<std::uint8_t, 512>, 4> make_context() {
  std::array<std::array<std::uint8_t, 512>, 4> t{};
  for (int c = 0; c < 256; ++c) {
    t[0][c] = static_cast<std::uint8_t>(c & 0x3f);
    t[1][c] = static_cast<std::uint8_t>(c >> 2);
    t[2][c] = kLut0[c];
    t[2][256 + c] = kLut1[c];
    t[3][c] = static_cast<std::uint8_t>(kLut2[c] << 3);
    t[3][256 + c] = kLut2[c];
  }
  return t;
}
constexpr std::array<std::array<std::uint8_t, 512>, 4> kContext = make_context();

struct LengthCode {
  std::uint32_t base;
  std::uint8_t extra;
};

constexpr LengthCode kBlockCount[26] = {
    {1, 2},   {5, 2},   {9, 2},   {13, 2},    {17, 3},    {25, 3},    {33, 3},    {41, 3},    {49, 4},
    {65, 4},  {81, 4},  {97, 4},  {113, 5},   {145, 5},   {177, 5},   {209, 5},   {241, 6},   {305, 6},
    {369, 7}, {497, 8}, {753, 9}, {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24}};

constexpr LengthCode kInsertLength[24] = {
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},     {5, 0},     {6, 1},     {8, 1},
    {10, 2},  {14, 2},  {18, 3},  {26, 3},  {34, 4},    {50, 4},    {66, 5},    {98, 5},
    {130, 6}, {194, 7}, {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24}};

constexpr LengthCode kCopyLength[24] = {{2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},     {7, 0},
                                        {8, 0},   {9, 0},   {10, 1},  {12, 1},  {14, 2},    {18, 2},
                                        {22, 3},  {30, 3},  {38, 4},  {54, 4},  {70, 5},    {102, 5},
                                        {134, 6}, {198, 7}, {326, 8}, {582, 9}, {1094, 10}, {2118, 24}};

// Per cell of 64 insert-and-copy symbols: the first insert and copy length codes.
constexpr std::uint8_t kCellInsert[11] = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
constexpr std::uint8_t kCellCopy[11] = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};

// The order in which the lengths of the code-length code are sent, and the fixed code they are
// sent in (indexed by the next 4 bits: the symbol and its length).
constexpr std::uint8_t kCodeLengthOrder[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint8_t kCodeLengthPrefixLength[16] = {2, 2, 2, 3, 2, 2, 2, 4, 2, 2, 2, 3, 2, 2, 2, 4};
constexpr std::uint8_t kCodeLengthPrefixValue[16] = {0, 4, 3, 2, 0, 4, 3, 1, 0, 4, 3, 2, 0, 4, 3, 5};

constexpr std::size_t kMaxAlphabet = 704;

// The bits needed to write a symbol below `alphabet`.
unsigned symbol_bits(std::size_t alphabet) {
  unsigned bits = 0;
  for (std::size_t v = alphabet - 1; v != 0; v >>= 1) ++bits;
  return bits;
}

// One category (literals, commands, distances) of block types and counts.
struct BlockState {
  std::uint32_t types = 1;
  std::uint32_t type = 0;
  std::uint32_t last = 0;
  std::uint32_t second_last = 1;
  std::size_t left = SIZE_MAX;  // blocks of a single type never end within a meta-block
  CodeSet type_code;
  CodeSet count_code;
};

class Decoder {
 public:
  Decoder(ByteView input, std::size_t limit) : in_(input.data(), input.size()), limit_(limit) {}

  Result<Bytes> run() {
    SELK_TRY(read_window());
    for (;;) {
      in_.fill();
      const bool last = in_.take(1) != 0;
      if (last && in_.take(1) != 0) break;  // the last meta-block is empty
      const std::uint32_t nibbles_code = in_.take(2);
      if (nibbles_code == 3) {
        SELK_TRY(skip_metadata());
      } else {
        const unsigned nibbles = nibbles_code + 4;
        std::size_t length = 0;
        for (unsigned i = 0; i < nibbles; ++i) {
          const std::uint32_t nibble = in_.take(4);
          if (i + 1 == nibbles && nibbles > 4 && nibble == 0)
            return fault("a meta-block length has a needless nibble");
          length |= std::size_t{nibble} << (4 * i);
        }
        ++length;
        const bool uncompressed = !last && in_.take(1) != 0;
        if (in_.overrun()) return truncated();
        if (length > limit_ - out_.size()) return too_large();
        const std::size_t start = out_.size();
        // Copies may write up to kSlack bytes past the block's end; the surplus is cut off below.
        out_.resize(start + length + kSlack);
        if (uncompressed) {
          if (!in_.align()) return fault("padding bits are not zero");
          if (!in_.copy_bytes(out_.data() + start, length)) return truncated();
        } else {
          SELK_TRY(compressed_block(start, length));
        }
        out_.resize(start + length);
      }
      if (in_.overrun()) return truncated();
      if (last) break;
    }
    if (!in_.align()) return fault("padding bits are not zero");
    if (in_.overrun()) return truncated();
    if (in_.bytes_left() != 0) return fault("data follows the end of the stream");
    return std::move(out_);
  }

 private:
  static Error truncated() { return fault("the stream ends early"); }
  Error too_large() const {
    return fault(("the data would exceed " + std::to_string(limit_) + " bytes").c_str());
  }

  Status read_window() {
    in_.fill();
    unsigned bits = 16;
    if (in_.take(1) != 0) {
      const std::uint32_t n = in_.take(3);
      if (n != 0) {
        bits = 17 + n;
      } else {
        const std::uint32_t m = in_.take(3);
        if (m == 1) return fault("the window size is not valid");
        bits = m != 0 ? 8 + m : 17;
      }
    }
    max_backward_ = (std::size_t{1} << bits) - 16;
    return ok_status();
  }

  Status skip_metadata() {
    in_.fill();
    if (in_.take(1) != 0) return fault("a reserved bit is set");
    const std::uint32_t bytes = in_.take(2);
    std::size_t length = 0;
    if (bytes != 0) {
      for (std::uint32_t i = 0; i < bytes; ++i) {
        const std::uint32_t b = in_.take(8);
        if (i + 1 == bytes && bytes > 1 && b == 0) return fault("a metadata length has a needless byte");
        length |= std::size_t{b} << (8 * i);
      }
      ++length;
    }
    if (!in_.align()) return fault("padding bits are not zero");
    if (!in_.copy_bytes(nullptr, length)) return truncated();
    return ok_status();
  }

  // A count of 1..256 (block types, trees).
  std::uint32_t read_count() {
    in_.fill();
    if (in_.take(1) == 0) return 1;
    const std::uint32_t n = in_.take(3);
    if (n == 0) return 2;
    return (1u << n) + 1 + in_.take(n);
  }

  // Reads one prefix code over `alphabet` symbols and appends its table to `set`.
  Status read_code(std::size_t alphabet, CodeSet& set) {
    std::uint8_t lengths[kMaxAlphabet + 16] = {};
    in_.fill();
    const std::uint32_t hskip = in_.take(2);
    if (hskip == 1) {
      const unsigned nsym = in_.take(2) + 1;
      const unsigned bits = symbol_bits(alphabet);
      std::uint32_t symbols[4];
      for (unsigned i = 0; i < nsym; ++i) {
        in_.fill();
        symbols[i] = in_.take(bits);
        if (symbols[i] >= alphabet) return fault("a prefix code names a symbol outside its alphabet");
        for (unsigned j = 0; j < i; ++j) {
          if (symbols[j] == symbols[i]) return fault("a prefix code names a symbol twice");
        }
      }
      static constexpr std::uint8_t kShapes[5][4] = {{0}, {1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {1, 2, 3, 3}};
      unsigned shape = nsym - 1;
      if (nsym == 4 && in_.read(1) != 0) shape = 4;
      for (unsigned i = 0; i < nsym; ++i) lengths[symbols[i]] = nsym == 1 ? 1 : kShapes[shape][i];
      set.add(lengths, alphabet);
      return ok_status();
    }

    // A complex code: first the code lengths of the code-length alphabet, then the code lengths.
    std::uint8_t cl_lengths[18] = {};
    int space = 32;
    int present = 0;
    for (unsigned i = hskip; i < 18; ++i) {
      in_.fill();
      const unsigned ix = static_cast<unsigned>(in_.peek() & 15);
      in_.drop(kCodeLengthPrefixLength[ix]);
      const std::uint8_t v = kCodeLengthPrefixValue[ix];
      cl_lengths[kCodeLengthOrder[i]] = v;
      if (v != 0) {
        space -= 32 >> v;
        ++present;
        if (space <= 0) break;
      }
    }
    if (!(present == 1 || space == 0)) return fault("a prefix code is incomplete or over-full");
    scratch_.clear();
    scratch_.add(cl_lengths, 18);
    const Entry* cl = scratch_.table(0);

    int symbol_space = 32768;
    std::size_t symbol = 0;
    unsigned previous = 8;
    unsigned repeat = 0;
    unsigned repeat_length = 0;
    while (symbol < alphabet && symbol_space > 0) {
      in_.fill();
      if (in_.overrun()) return truncated();
      const unsigned code = decode_symbol(cl, in_);
      if (code < 16) {
        repeat = 0;
        if (code != 0) {
          lengths[symbol] = static_cast<std::uint8_t>(code);
          previous = code;
          symbol_space -= 32768 >> code;
        }
        ++symbol;
        continue;
      }
      const unsigned extra = code == 16 ? 2 : 3;
      const unsigned delta_bits = in_.take(extra);
      const unsigned new_length = code == 16 ? previous : 0;
      if (repeat_length != new_length) {
        repeat = 0;
        repeat_length = new_length;
      }
      const unsigned old_repeat = repeat;
      if (repeat > 0) repeat = (repeat - 2) << extra;
      repeat += delta_bits + 3;
      const unsigned added = repeat - old_repeat;
      if (symbol + added > alphabet) return fault("a prefix code is incomplete or over-full");
      if (new_length != 0) {
        for (unsigned k = 0; k < added; ++k) lengths[symbol + k] = static_cast<std::uint8_t>(new_length);
        symbol_space -= static_cast<int>(added << (15 - new_length));
      }
      symbol += added;
    }
    if (symbol_space != 0) return fault("a prefix code is incomplete or over-full");
    set.add(lengths, alphabet);
    return ok_status();
  }

  std::size_t read_block_count(const CodeSet& code) {
    in_.fill();
    const std::uint32_t sym = decode_symbol(code.table(0), in_);
    const LengthCode& c = kBlockCount[sym];
    in_.fill();
    return c.base + in_.take(c.extra);
  }

  Status read_block_types(BlockState& b) {
    b = BlockState{};
    b.types = read_count();
    if (b.types < 2) return ok_status();
    b.type_code.clear();
    b.count_code.clear();
    SELK_TRY(read_code(b.types + 2, b.type_code));
    SELK_TRY(read_code(26, b.count_code));
    b.left = read_block_count(b.count_code);
    return ok_status();
  }

  void switch_block(BlockState& b) {
    in_.fill();
    const std::uint32_t sym = decode_symbol(b.type_code.table(0), in_);
    std::uint32_t type;
    if (sym == 0) {
      type = b.second_last;
    } else if (sym == 1) {
      type = b.last + 1;
    } else {
      type = sym - 2;
    }
    if (type >= b.types) type -= b.types;
    b.second_last = b.last;
    b.last = type;
    b.type = type;
    b.left = read_block_count(b.count_code);
  }

  Status read_context_map(std::size_t size, std::vector<std::uint8_t>& map, std::uint32_t& trees) {
    trees = read_count();
    map.assign(size, 0);
    if (trees < 2) return ok_status();
    in_.fill();
    std::uint32_t rle_max = 0;
    if (in_.take(1) != 0) rle_max = in_.take(4) + 1;
    CodeSet& code = map_code_;
    code.clear();
    SELK_TRY(read_code(trees + rle_max, code));
    const Entry* t = code.table(0);
    for (std::size_t i = 0; i < size;) {
      in_.fill();
      if (in_.overrun()) return truncated();
      const std::uint32_t sym = decode_symbol(t, in_);
      if (sym == 0) {
        map[i++] = 0;
      } else if (sym <= rle_max) {
        const std::size_t run = (std::size_t{1} << sym) + in_.take(sym);
        if (run > size - i) return fault("a context map runs past its end");
        i += run;  // already zero
      } else {
        map[i++] = static_cast<std::uint8_t>(sym - rle_max);
      }
    }
    in_.fill();
    if (in_.take(1) != 0) {
      std::uint8_t mtf[256];
      for (int i = 0; i < 256; ++i) mtf[i] = static_cast<std::uint8_t>(i);
      for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t index = map[i];
        const std::uint8_t value = mtf[index];
        map[i] = value;
        std::memmove(mtf + 1, mtf, index);
        mtf[0] = value;
      }
    }
    return ok_status();
  }

  Status compressed_block(std::size_t start, std::size_t length) {
    for (BlockState& b : blocks_) SELK_TRY(read_block_types(b));
    in_.fill();
    const unsigned postfix = in_.take(2);
    const std::uint32_t direct = in_.take(4) << postfix;
    modes_.resize(blocks_[0].types);
    for (auto& m : modes_) {
      in_.fill();
      m = static_cast<std::uint8_t>(in_.take(2));
    }
    std::uint32_t literal_trees = 0;
    std::uint32_t distance_trees = 0;
    SELK_TRY(read_context_map(std::size_t{64} * blocks_[0].types, literal_map_, literal_trees));
    SELK_TRY(read_context_map(std::size_t{4} * blocks_[2].types, distance_map_, distance_trees));
    if (in_.overrun()) return truncated();
    literals_.clear();
    commands_.clear();
    distances_.clear();
    for (std::uint32_t i = 0; i < literal_trees; ++i) SELK_TRY(read_code(256, literals_));
    for (std::uint32_t i = 0; i < blocks_[1].types; ++i) SELK_TRY(read_code(704, commands_));
    const std::size_t distance_alphabet = 16 + direct + (std::size_t{48} << postfix);
    for (std::uint32_t i = 0; i < distance_trees; ++i) SELK_TRY(read_code(distance_alphabet, distances_));
    if (in_.overrun()) return truncated();

    std::uint8_t* const out = out_.data();
    std::size_t pos = start;
    const std::size_t end = start + length;
    BlockState& lb = blocks_[0];
    BlockState& cb = blocks_[1];
    BlockState& db = blocks_[2];
    const std::uint32_t postfix_mask = (1u << postfix) - 1;
    select_literal_block(0);

    while (pos < end) {
      if (in_.overrun()) return truncated();
      if (cb.left == 0) switch_block(cb);
      --cb.left;
      in_.fill();
      const std::uint32_t sym = decode_symbol(commands_.table(cb.type), in_);
      const unsigned cell = sym >> 6;
      const LengthCode& ic = kInsertLength[kCellInsert[cell] + ((sym >> 3) & 7)];
      const LengthCode& cc = kCopyLength[kCellCopy[cell] + (sym & 7)];
      in_.fill();
      const std::size_t insert = ic.base + in_.take(ic.extra);
      in_.fill();
      const std::size_t copy = cc.base + in_.take(cc.extra);
      if (insert > end - pos) return fault("a meta-block holds more than its length");

      if (insert > 0) {
        std::uint8_t p1 = pos > 0 ? out[pos - 1] : 0;
        std::uint8_t p2 = pos > 1 ? out[pos - 2] : 0;
        for (std::size_t i = 0; i < insert; ++i) {
          if (lb.left == 0) {
            switch_block(lb);
            select_literal_block(lb.type);
          }
          --lb.left;
          in_.fill();
          const std::uint8_t literal = static_cast<std::uint8_t>(
              decode_symbol(literal_tables_[context_[p1] | context_[256 + p2]], in_));
          out[pos++] = literal;
          p2 = p1;
          p1 = literal;
        }
      }
      if (pos == end) break;

      std::size_t distance;
      bool push = true;
      if (cell < 2) {
        distance = last_[0];
        push = false;
      } else {
        if (db.left == 0) switch_block(db);
        --db.left;
        const std::size_t dctx = copy > 4 ? 3 : copy - 2;
        in_.fill();
        const std::uint32_t code = decode_symbol(distances_.table(distance_map_[db.type * 4 + dctx]), in_);
        if (code < 16) {
          static constexpr std::uint8_t kWhich[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
          static constexpr int kDelta[16] = {0, 0, 0, 0, -1, 1, -2, 2, -3, 3, -1, 1, -2, 2, -3, 3};
          const std::int64_t d = static_cast<std::int64_t>(last_[kWhich[code]]) + kDelta[code];
          if (d <= 0) return fault("a distance is not positive");
          distance = static_cast<std::size_t>(d);
          if (code == 0) push = false;
        } else if (code < 16 + direct) {
          distance = code - 15;
        } else {
          const std::uint32_t c = code - direct - 16;
          const unsigned nbits = 1 + (c >> (postfix + 1));
          const std::uint32_t hcode = c >> postfix;
          const std::uint32_t lcode = c & postfix_mask;
          const std::size_t offset = ((std::size_t{2} + (hcode & 1)) << nbits) - 4;
          in_.fill();
          distance = ((offset + in_.take(nbits)) << postfix) + lcode + direct + 1;
        }
      }

      const std::size_t max_distance = pos < max_backward_ ? pos : max_backward_;
      if (distance > max_distance) {
        SELK_TRY(dictionary_word(distance - max_distance - 1, copy, pos, end));
        continue;
      }
      if (copy > end - pos) return fault("a meta-block holds more than its length");
      if (push) {
        last_[3] = last_[2];
        last_[2] = last_[1];
        last_[1] = last_[0];
        last_[0] = distance;
      }
      std::uint8_t* dst = out + pos;
      const std::uint8_t* src = dst - distance;
      if (distance >= copy) {
        std::memcpy(dst, src, copy);
      } else if (distance >= 16) {
        // Chunks of 16 never overlap their own source; the last may run into the slack.
        for (std::size_t i = 0; i < copy; i += 16) std::memcpy(dst + i, src + i, 16);
      } else {
        for (std::size_t i = 0; i < copy; ++i) dst[i] = src[i];
      }
      pos += copy;
    }
    return ok_status();
  }

  // Points the literal lookups at block type `type`'s context mode and trees.
  void select_literal_block(std::uint32_t type) {
    context_ = kContext[modes_[type]].data();
    for (std::size_t c = 0; c < 64; ++c) literal_tables_[c] = literals_.table(literal_map_[type * 64 + c]);
  }

  Status dictionary_word(std::size_t word_id, std::size_t length, std::size_t& pos, std::size_t end) {
    if (length < 4 || length > 24) return fault("a reference points before the start of the data");
    const unsigned bits = dict::kDictionarySizeBits[length];
    if (bits == 0) return fault("a reference points before the start of the data");
    const std::size_t index = word_id & ((std::size_t{1} << bits) - 1);
    const std::size_t transform_id = word_id >> bits;
    if (transform_id >= dict::kTransformCount) return fault("a dictionary reference names no transform");
    const std::uint8_t* word = dict::kDictionaryBytes + dict::kDictionaryOffsets[length] + index * length;
    const dict::Transform& t = dict::kTransforms[transform_id];

    std::uint8_t buffer[64];
    std::size_t n = 0;
    std::memcpy(buffer, t.prefix, t.prefix_size);
    n = t.prefix_size;
    std::size_t skip = 0;
    std::size_t keep = length;
    if (t.kind >= 1 && t.kind <= 9) keep = t.kind >= keep ? 0 : keep - t.kind;
    if (t.kind >= 12 && t.kind <= 20) {
      skip = t.kind - 11u;
      keep = skip >= keep ? 0 : keep - skip;
    }
    std::uint8_t* w = buffer + n;
    std::memcpy(w, word + skip, keep);
    n += keep;
    if (t.kind == 10 || t.kind == 11) {
      std::size_t i = 0;
      while (i < keep) {
        const std::size_t step = upper(w + i, keep - i);
        if (t.kind == 10) break;
        i += step;
      }
    }
    std::memcpy(buffer + n, t.suffix, t.suffix_size);
    n += t.suffix_size;
    if (n > end - pos) return fault("a meta-block holds more than its length");
    std::memcpy(out_.data() + pos, buffer, n);
    pos += n;
    return ok_status();
  }

  // The format's upper-casing of one UTF-8 sequence at `p` (of which `left` bytes belong to the
  // word); returns the sequence's length. Bytes past the word are left alone.
  static std::size_t upper(std::uint8_t* p, std::size_t left) {
    if (p[0] < 0xC0) {
      if (p[0] >= 'a' && p[0] <= 'z') p[0] ^= 32;
      return 1;
    }
    if (p[0] < 0xE0) {
      if (left > 1) p[1] ^= 32;
      return 2;
    }
    if (left > 2) p[2] ^= 5;
    return 3;
  }

  BitReader in_;
  std::size_t limit_;
  Bytes out_;
  std::size_t max_backward_ = 0;
  std::size_t last_[4] = {4, 11, 15, 16};
  BlockState blocks_[3];
  std::vector<std::uint8_t> modes_;
  CodeSet scratch_;
  const std::uint8_t* context_ = nullptr;
  const Entry* literal_tables_[64] = {};
  CodeSet map_code_;
  std::vector<std::uint8_t> literal_map_;
  std::vector<std::uint8_t> distance_map_;
  CodeSet literals_;
  CodeSet commands_;
  CodeSet distances_;
};

}  // namespace

Result<Bytes> brotli_decompress(ByteView input, std::size_t limit) { return Decoder(input, limit).run(); }

}  // namespace selk::base
