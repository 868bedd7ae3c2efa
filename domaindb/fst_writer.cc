#include "domaindb/fst_writer.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/crc32c.h"
#include "domaindb/fst_map.h"

namespace selk::domaindb {
namespace {

constexpr uint64_t kNoAddress = ~uint64_t{0};
constexpr size_t kIndexThreshold = 32;
constexpr uint64_t kSectionHeaderSize = 16;

// Registry of written nodes, for sharing equal suffixes: a fixed number of sets of four entries each,
// the most recently used first. Nodes with many transitions seldom repeat and are not kept, which
// bounds the registry's memory.
constexpr size_t kRegistrySets = size_t{1} << 16;
constexpr size_t kRegistryWays = 4;
constexpr size_t kMaxRegisteredTransitions = 16;

constexpr std::array<uint8_t, 256> make_common_index() {
  std::array<uint8_t, 256> table{};
  for (size_t k = 0; k < kFstCommonInputs.size(); ++k) table[uint8_t(kFstCommonInputs[k])] = uint8_t(k + 1);
  return table;
}
constexpr std::array<uint8_t, 256> kCommonIndex = make_common_index();

unsigned bytes_for(uint64_t v) { return v == 0 ? 0 : unsigned((std::bit_width(v) + 7) / 8); }

void pack(std::vector<uint8_t>& out, uint64_t v, unsigned size) {
  for (unsigned i = 0; i < size; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

struct Transition {
  uint8_t input = 0;
  uint64_t output = 0;
  uint64_t target = 0;
  friend bool operator==(const Transition&, const Transition&) = default;
};

struct BuilderNode {
  bool is_final = false;
  uint64_t final_output = 0;
  std::vector<Transition> trans;  // in increasing input order
  void reset() {
    is_final = false;
    final_output = 0;
    trans.clear();
  }
  friend bool operator==(const BuilderNode&, const BuilderNode&) = default;
};

// A node on the path of the previous key; its last transition (towards the previous key) is still
// open: its target is not written yet and its output may still move down.
struct UnfinishedNode {
  BuilderNode node;
  bool has_last = false;
  uint8_t last_input = 0;
  uint64_t last_output = 0;
};

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

uint64_t node_hash(const BuilderNode& n) {
  uint64_t h = mix(n.is_final ? 1 : 2, n.final_output);
  for (const Transition& t : n.trans) h = mix(mix(h, t.input | (t.target << 8)), t.output);
  return h;
}

class Registry {
 public:
  uint64_t find(const BuilderNode& node, uint64_t hash) {
    if (entries_.empty()) return kNoAddress;
    Entry* set = set_of(hash);
    for (size_t w = 0; w < kRegistryWays; ++w) {
      if (set[w].used && set[w].hash == hash && set[w].node == node) {
        const uint64_t addr = set[w].addr;
        for (size_t k = w; k > 0; --k) std::swap(set[k], set[k - 1]);
        return addr;
      }
    }
    return kNoAddress;
  }

  void insert(const BuilderNode& node, uint64_t hash, uint64_t addr) {
    // The table starts small and doubles while more nodes than it holds were written, so that a
    // small map costs little and a large one gets the full table.
    if (sets_ < kRegistrySets && inserted_ >= sets_ * kRegistryWays) grow();
    ++inserted_;
    Entry* set = set_of(hash);
    for (size_t k = kRegistryWays - 1; k > 0; --k) std::swap(set[k], set[k - 1]);
    set[0].used = true;
    set[0].hash = hash;
    set[0].addr = addr;
    set[0].node = node;  // reuses the evicted entry's storage
  }

 private:
  struct Entry {
    bool used = false;
    uint64_t hash = 0;
    uint64_t addr = 0;
    BuilderNode node;
  };

  Entry* set_of(uint64_t hash) { return &entries_[(hash & (sets_ - 1)) * kRegistryWays]; }

  void grow() {
    std::vector<Entry> old = std::move(entries_);
    sets_ = sets_ == 0 ? 256 : sets_ * 2;
    entries_ = std::vector<Entry>(sets_ * kRegistryWays);
    // Older entries first, so that within a set the most recent stays in front.
    for (size_t w = kRegistryWays; w-- > 0;) {
      for (size_t i = w; i < old.size(); i += kRegistryWays) {
        if (!old[i].used) continue;
        Entry* set = set_of(old[i].hash);
        for (size_t k = kRegistryWays - 1; k > 0; --k) std::swap(set[k], set[k - 1]);
        set[0] = std::move(old[i]);
      }
    }
  }

  size_t sets_ = 0;
  size_t inserted_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace

class FstWriter::Impl {
 public:
  Impl(ByteSink& sink, FstVersion version, uint64_t type) : sink_(sink), version_(uint64_t(version)) {
    buf_.clear();
    pack(buf_, version_, 8);
    pack(buf_, type, 8);
    emit();
    push();  // the root
  }

  base::Status insert(std::string_view key, uint64_t value) {
    if (finished_) return base::Error("map already finished");
    if (count_ > 0) {
      int cmp = key.compare(last_key_);  // byte order: char_traits<char> compares as unsigned char
      if (cmp == 0) return base::Error("map key added twice");
      if (cmp < 0) return base::Error("map key added out of order");
    }
    ++count_;
    last_key_.assign(key);
    if (key.empty()) {  // only ever the first key
      stack_[0].node.is_final = true;
      stack_[0].node.final_output = value;
      return base::ok_status();
    }
    size_t i = 0;
    uint64_t out = value;
    while (i < key.size()) {
      UnfinishedNode& u = stack_[i];
      if (!u.has_last || u.last_input != uint8_t(key[i])) break;
      const uint64_t common = std::min(u.last_output, out);
      const uint64_t rest = u.last_output - common;
      out -= common;
      u.last_output = common;
      ++i;
      if (rest != 0) add_output_prefix(stack_[i], rest);
    }
    compile_from(i);
    UnfinishedNode& top = stack_[depth_ - 1];
    top.has_last = true;
    top.last_input = uint8_t(key[i]);
    top.last_output = out;
    for (size_t j = i + 1; j < key.size(); ++j) {
      push();
      stack_[depth_ - 1].has_last = true;
      stack_[depth_ - 1].last_input = uint8_t(key[j]);
    }
    push();
    stack_[depth_ - 1].node.is_final = true;
    return base::ok_status();
  }

  base::Status finish() {
    if (finished_) return base::Error("map already finished");
    finished_ = true;
    compile_from(0);
    uint64_t root = 0;
    if (!(count_ == 0 && version_ == 3)) {
      writing_root_ = true;
      root = compile_registered(stack_[0].node);
    }
    buf_.clear();
    pack(buf_, count_, 8);
    pack(buf_, root, 8);
    emit();
    if (version_ == 3) {
      buf_.clear();
      pack(buf_, base::crc32c_mask(crc_), 4);
      emit();
    }
    return base::ok_status();
  }

  uint64_t key_count() const { return count_; }
  uint64_t bytes_written() const { return written_; }

 private:
  void push() {
    if (depth_ == stack_.size()) stack_.emplace_back();
    UnfinishedNode& u = stack_[depth_++];
    u.node.reset();
    u.has_last = false;
    u.last_input = 0;
    u.last_output = 0;
  }

  static void add_output_prefix(UnfinishedNode& u, uint64_t prefix) {
    if (u.node.is_final) u.node.final_output += prefix;
    for (Transition& t : u.node.trans) t.output += prefix;
    if (u.has_last) u.last_output += prefix;
  }

  // Writes every node deeper than `level` and links the node at `level` to them.
  void compile_from(size_t level) {
    uint64_t addr = kNoAddress;
    while (level + 1 < depth_) {
      UnfinishedNode& u = stack_[depth_ - 1];
      if (addr != kNoAddress) close_last(u, addr);
      addr = compile(u.node);
      --depth_;
    }
    if (addr != kNoAddress) close_last(stack_[depth_ - 1], addr);
  }

  static void close_last(UnfinishedNode& u, uint64_t addr) {
    u.node.trans.push_back(Transition{u.last_input, u.last_output, addr});
    u.has_last = false;
  }

  uint64_t compile(const BuilderNode& node) {
    if (node.is_final && node.trans.empty() && node.final_output == 0) return 0;
    return compile_registered(node);
  }

  uint64_t compile_registered(const BuilderNode& node) {
    if (node.trans.size() > kMaxRegisteredTransitions) return write_node(node);
    const uint64_t hash = node_hash(node);
    uint64_t addr = registry_.find(node, hash);
    if (addr != kNoAddress) return addr;
    addr = write_node(node);
    registry_.insert(node, hash, addr);
    return addr;
  }

  uint64_t write_node(const BuilderNode& node) {
    buf_.clear();
    const uint64_t pos = written_;  // the node's lowest byte; targets are stored relative to it
    if (!node.is_final && node.trans.size() == 1) {
      const Transition& t = node.trans[0];
      const uint8_t idx = kCommonIndex[t.input];
      if (t.output == 0 && t.target != 0 && t.target == last_addr_) {
        if (idx == 0) buf_.push_back(t.input);
        buf_.push_back(uint8_t(0xc0 | idx));
      } else {
        const uint64_t delta = t.target == 0 ? 0 : pos - t.target;
        const unsigned ds = std::max(1u, bytes_for(delta));
        const unsigned os = bytes_for(t.output);
        pack(buf_, t.output, os);
        pack(buf_, delta, ds);
        buf_.push_back(uint8_t(ds << 4 | os));
        if (idx == 0) buf_.push_back(t.input);
        buf_.push_back(uint8_t(0x80 | idx));
      }
    } else {
      const size_t n = node.trans.size();
      unsigned os = node.is_final ? bytes_for(node.final_output) : 0;
      unsigned ds = 1;
      for (const Transition& t : node.trans) {
        os = std::max(os, bytes_for(t.output));
        ds = std::max(ds, bytes_for(t.target == 0 ? 0 : pos - t.target));
      }
      if (node.is_final) pack(buf_, node.final_output, os);
      for (size_t i = n; i-- > 0;) pack(buf_, node.trans[i].output, os);
      for (size_t i = n; i-- > 0;) {
        const uint64_t target = node.trans[i].target;
        pack(buf_, target == 0 ? 0 : pos - target, ds);
      }
      for (size_t i = n; i-- > 0;) buf_.push_back(node.trans[i].input);
      if (version_ >= 2 && n > kIndexThreshold) {
        const size_t at = buf_.size();
        buf_.resize(at + 256, 0xff);
        for (size_t i = 0; i < n; ++i) buf_[at + node.trans[i].input] = uint8_t(i);
      }
      buf_.push_back(uint8_t(ds << 4 | os));
      const bool count_in_state = n >= 1 && n <= 63;
      if (!count_in_state) buf_.push_back(uint8_t(n == 256 ? 1 : n));
      buf_.push_back(uint8_t((node.is_final ? 0x40 : 0) | (count_in_state ? n : 0)));
    }
    // A section needs at least 36 bytes. Only a root without any node below it can leave a
    // version-1 or version-2 section short (by one byte); its targets are all the empty final node,
    // so an unused byte below it changes nothing else.
    if (writing_root_ && version_ < 3 && written_ == kSectionHeaderSize && buf_.size() < 4) {
      buf_.insert(buf_.begin(), 0);
    }
    emit();
    last_addr_ = written_ - 1;
    return last_addr_;
  }

  void emit() {
    sink_.write(buf_);
    crc_ = base::crc32c_extend(crc_, buf_);
    written_ += buf_.size();
  }

  ByteSink& sink_;
  const uint64_t version_;
  uint64_t count_ = 0;
  uint64_t written_ = 0;
  uint32_t crc_ = 0;
  uint64_t last_addr_ = kNoAddress;
  bool finished_ = false;
  bool writing_root_ = false;
  std::string last_key_;
  std::vector<UnfinishedNode> stack_;  // entries beyond depth_ are kept for their storage
  size_t depth_ = 0;
  std::vector<uint8_t> buf_;
  Registry registry_;
};

FstWriter::FstWriter(ByteSink& sink, FstVersion version, uint64_t type)
    : impl_(std::make_unique<Impl>(sink, version, type)) {}
FstWriter::~FstWriter() = default;

base::Status FstWriter::insert(std::string_view key, uint64_t value) { return impl_->insert(key, value); }
base::Status FstWriter::finish() { return impl_->finish(); }
uint64_t FstWriter::key_count() const { return impl_->key_count(); }
uint64_t FstWriter::bytes_written() const { return impl_->bytes_written(); }

base::Result<std::vector<uint8_t>> build_fst_map(std::span<const FstEntry> entries, FstVersion version) {
  VectorSink sink;
  FstWriter writer(sink, version);
  for (const FstEntry& e : entries) SELK_TRY(writer.insert(e.key, e.value));
  SELK_TRY(writer.finish());
  return std::move(sink.bytes());
}

}  // namespace selk::domaindb
