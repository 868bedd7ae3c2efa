#include "domaindb/fst_map.h"

#include <bit>
#include <cstring>

namespace selk::domaindb {
namespace {

constexpr uint64_t kHeaderSize = 16;
constexpr uint64_t kMinSectionSize = 36;
constexpr size_t kIndexThreshold = 32;  // more transitions than this carry an index (version 2 on)

uint64_t read_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

struct FstMap::Node {
  FstNodeKind kind = FstNodeKind::kEmptyFinal;
  bool is_final = true;
  bool has_index = false;
  bool explicit_input = false;
  bool explicit_count = false;
  uint8_t input = 0;  // one-transition nodes
  uint8_t delta_size = 0;
  uint8_t output_size = 0;
  uint32_t count = 0;
  uint64_t final_output = 0;
  uint64_t lowest = 0;
  uint64_t inputs_lo = 0;   // multi: the lowest input byte; the index follows the inputs
  uint64_t deltas_lo = 0;   // single: the delta's position
  uint64_t outputs_lo = 0;  // single: the output's position
};

// Packed integers lie below nodes_end_, and the 16-byte footer follows the nodes, so a whole 8-byte
// word from `pos` is always inside the section; on little-endian machines one load and a mask
// read it.
uint64_t FstMap::read_uint(uint64_t pos, unsigned size) const {
  if constexpr (std::endian::native == std::endian::little) {
    if (size == 0) return 0;
    uint64_t v;
    std::memcpy(&v, data_ + pos, 8);
    return size >= 8 ? v : v & ((uint64_t{1} << (8 * size)) - 1);
  } else {
    uint64_t v = 0;
    for (unsigned i = size; i > 0; --i) v = (v << 8) | data_[pos + i - 1];
    return v;
  }
}

// Every position read below is checked against [kHeaderSize, nodes_end_) before it is read.
bool FstMap::decode(uint64_t address, Node& node) const {
  if (address == 0) {
    node = Node{};
    return true;
  }
  if (address < kHeaderSize || address >= nodes_end_) return false;
  const uint8_t state = data_[address];
  uint64_t pos = address;  // lowest byte decoded so far
  // A one-transition node names its input in the state's low six bits: one of the common inputs,
  // or (0) the explicit byte below the state.
  const auto read_single_input = [&] {
    const unsigned idx = state & 0x3f;
    if (idx != 0) {
      node.input = uint8_t(kFstCommonInputs[idx - 1]);
      return true;
    }
    if (pos <= kHeaderSize) return false;
    node.input = data_[--pos];
    node.explicit_input = true;
    return true;
  };
  switch (state >> 6) {
    case 3: {  // next-node
      node.kind = FstNodeKind::kNext;
      node.is_final = false;
      node.has_index = false;
      node.explicit_input = false;
      node.explicit_count = false;
      node.delta_size = 0;
      node.output_size = 0;
      node.final_output = 0;
      node.count = 1;
      if (!read_single_input()) return false;
      node.lowest = pos;
      return true;
    }
    case 2: {  // single transition
      node.kind = FstNodeKind::kSingle;
      node.is_final = false;
      node.has_index = false;
      node.explicit_input = false;
      node.explicit_count = false;
      node.final_output = 0;
      node.count = 1;
      if (!read_single_input()) return false;
      if (pos <= kHeaderSize) return false;
      const uint8_t sizes = data_[--pos];
      node.delta_size = sizes >> 4;
      node.output_size = sizes & 0x0f;
      if (node.delta_size < 1 || node.delta_size > 8 || node.output_size > 8) return false;
      if (pos < kHeaderSize + node.delta_size + node.output_size) return false;
      node.deltas_lo = pos - node.delta_size;
      node.outputs_lo = node.deltas_lo - node.output_size;
      node.lowest = node.outputs_lo;
      return true;
    }
    default: {  // multi-transition
      node.kind = FstNodeKind::kMulti;
      node.is_final = (state & 0x40) != 0;
      node.explicit_input = false;
      node.explicit_count = false;
      node.final_output = 0;
      uint32_t n = state & 0x3f;
      if (n == 0) {
        if (pos <= kHeaderSize) return false;
        const uint8_t c = data_[--pos];
        n = c == 1 ? 256 : c;
        node.explicit_count = true;
      }
      node.count = n;
      if (pos <= kHeaderSize) return false;
      const uint8_t sizes = data_[--pos];
      node.delta_size = sizes >> 4;
      node.output_size = sizes & 0x0f;
      if (node.delta_size > 8 || node.output_size > 8) return false;
      if (n > 0 && node.delta_size == 0) return false;
      node.has_index = version_ >= 2 && n > kIndexThreshold;
      const uint64_t below = (node.has_index ? 256 : 0) +
                             uint64_t(n) * (1 + node.delta_size + node.output_size) +
                             (node.is_final ? node.output_size : 0);
      if (pos < kHeaderSize + below) return false;
      node.inputs_lo = pos - (node.has_index ? 256 : 0) - n;
      node.deltas_lo = node.inputs_lo - uint64_t(n) * node.delta_size;
      node.outputs_lo = node.deltas_lo - uint64_t(n) * node.output_size;
      node.lowest = node.outputs_lo;
      if (node.is_final && node.output_size > 0) {
        node.lowest -= node.output_size;
        node.final_output = read_uint(node.lowest, node.output_size);
      }
      return true;
    }
  }
}

FstMap::Step FstMap::find(const Node& node, uint8_t byte, uint64_t& output, uint64_t& target) const {
  switch (node.kind) {
    case FstNodeKind::kEmptyFinal:
      return Step::kAbsent;
    case FstNodeKind::kNext:
      if (node.input != byte) return Step::kAbsent;
      output = 0;
      target = node.lowest - 1;
      return Step::kFound;
    case FstNodeKind::kSingle: {
      if (node.input != byte) return Step::kAbsent;
      output = read_uint(node.outputs_lo, node.output_size);
      uint64_t delta = read_uint(node.deltas_lo, node.delta_size);
      if (delta > node.lowest) return Step::kMalformed;
      target = delta == 0 ? 0 : node.lowest - delta;
      return Step::kFound;
    }
    case FstNodeKind::kMulti:
      break;
  }
  const uint32_t n = node.count;
  if (n == 0) return Step::kAbsent;
  uint32_t t;
  if (node.has_index) {
    t = data_[node.inputs_lo + n + byte];
    if (t >= n) return Step::kAbsent;
  } else {
    const uint8_t* inputs = data_ + node.inputs_lo;
    uint32_t i = 0;
    while (i < n && inputs[i] != byte) ++i;
    if (i == n) return Step::kAbsent;
    t = n - 1 - i;
  }
  const uint32_t slot = n - 1 - t;  // groups are stored from the last transition upwards
  output = read_uint(node.outputs_lo + uint64_t(slot) * node.output_size, node.output_size);
  uint64_t delta = read_uint(node.deltas_lo + uint64_t(slot) * node.delta_size, node.delta_size);
  if (delta > node.lowest) return Step::kMalformed;
  target = delta == 0 ? 0 : node.lowest - delta;
  return Step::kFound;
}

// Root 0 only opens as the empty map, which holds no key: not even the empty one that the empty
// final node at address 0 would otherwise spell.
std::optional<uint64_t> FstMap::get(std::string_view key) const {
  if (data_ == nullptr || root_ == 0) return std::nullopt;
  Node node;
  if (!decode(root_, node)) return std::nullopt;
  uint64_t sum = 0;
  for (char ch : key) {
    uint64_t out = 0, target = 0;
    if (find(node, uint8_t(ch), out, target) != Step::kFound) return std::nullopt;
    sum += out;
    if (!decode(target, node)) return std::nullopt;
  }
  if (!node.is_final) return std::nullopt;
  return sum + node.final_output;
}

std::optional<FstLabelMatch> FstMap::longest_label_match(std::string_view key) const {
  if (data_ == nullptr || root_ == 0) return std::nullopt;
  Node node;
  if (!decode(root_, node)) return std::nullopt;
  std::optional<FstLabelMatch> best;
  uint64_t sum = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    uint64_t out = 0, target = 0;
    Step step = find(node, uint8_t(key[i]), out, target);
    if (step == Step::kAbsent) break;
    if (step == Step::kMalformed) return std::nullopt;
    sum += out;
    if (!decode(target, node)) return std::nullopt;
    if (node.is_final && (i + 1 == key.size() || key[i + 1] == '.'))
      best = FstLabelMatch{i + 1, sum + node.final_output};
  }
  return best;
}

std::optional<FstNodeInfo> FstMap::node(uint64_t address) const {
  if (data_ == nullptr) return std::nullopt;
  Node n;
  if (!decode(address, n)) return std::nullopt;
  FstNodeInfo info;
  info.kind = n.kind;
  info.is_final = n.is_final;
  info.final_output = n.final_output;
  info.transition_count = address == 0 ? 0 : n.count;
  info.has_index = n.has_index;
  info.explicit_input = n.explicit_input;
  info.explicit_count = n.explicit_count;
  info.delta_size = n.delta_size;
  info.output_size = n.output_size;
  info.lowest = address == 0 ? 0 : n.lowest;
  return info;
}

std::optional<FstTransition> FstMap::transition(uint64_t address, size_t i) const {
  if (data_ == nullptr) return std::nullopt;
  Node n;
  if (!decode(address, n) || n.kind == FstNodeKind::kEmptyFinal || i >= n.count) return std::nullopt;
  uint8_t input = n.input;
  if (n.kind == FstNodeKind::kMulti) input = data_[n.inputs_lo + n.count - 1 - i];
  FstTransition t;
  t.input = input;
  if (find(n, input, t.output, t.target) != Step::kFound) return std::nullopt;
  return t;
}

base::Result<FstMap> open_map_section(std::span<const uint8_t> section) {
  const base::Error error{std::string(kFstError)};
  const uint64_t size = section.size();
  if (size < kMinSectionSize) return error;
  FstMap map;
  map.version_ = read_u64(section.data());
  if (map.version_ < 1 || map.version_ > 3) return error;
  map.type_ = read_u64(section.data() + 8);
  const uint64_t end = map.version_ == 3 ? size - 4 : size;
  map.len_ = read_u64(section.data() + end - 16);
  map.root_ = read_u64(section.data() + end - 8);
  if (map.root_ == 0 && !(map.version_ == 3 && size == kMinSectionSize)) return error;
  map.data_ = section.data();
  map.nodes_end_ = end - 16;
  return map;
}

}  // namespace selk::domaindb
