// Reading the finite-state map section of a domain database: an acyclic automaton over bytes in
// which every key spells a path from the root to a final state and the outputs along the path add
// up to the key's 64-bit value.
//
// An `FstMap` borrows the section's bytes (normally part of a memory-mapped file); the bytes must
// outlive it and must not change. `open_map_section` checks only the section's header and footer.
// The nodes are checked as a lookup reaches them: a node that lies outside the section, or that is
// malformed (a size above 8, a missing target size, a transition count that does not fit), ends that
// lookup with nothing found, even when a shorter key had matched earlier on the way. No lookup reads
// outside the section, and none takes more steps than its key has bytes.
//
// An `FstMap` is immutable; any number of threads may look up at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"

namespace selk::domaindb {

// Inputs that single-transition nodes store as an index into this text instead of a byte of their
// own; index k (1–63) is the k-th byte.
inline constexpr std::string_view kFstCommonInputs =
    "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";

// The error sentence of a section whose header or footer is unusable.
inline constexpr std::string_view kFstError = "FST error";

enum class FstNodeKind {
  kEmptyFinal,  // address 0: final, no transitions, final output 0, no bytes
  kNext,        // one transition without output to the node directly below it
  kSingle,      // one transition with output and stored target
  kMulti,       // any number of transitions, possibly final
};

// What a node holds, as decoded.
struct FstNodeInfo {
  FstNodeKind kind = FstNodeKind::kEmptyFinal;
  bool is_final = false;
  uint64_t final_output = 0;
  size_t transition_count = 0;
  bool has_index = false;       // a multi-transition node carries the 256-byte input index
  bool explicit_input = false;  // a one-transition node stores its input byte itself
  bool explicit_count = false;  // a multi-transition node stores its count in a byte of its own
  uint8_t delta_size = 0;
  uint8_t output_size = 0;
  uint64_t lowest = 0;  // position of the node's lowest byte (its address when it has one byte)
};

struct FstTransition {
  uint8_t input = 0;
  uint64_t output = 0;
  uint64_t target = 0;
};

// The longest key prefix found by `FstMap::longest_label_match`.
struct FstLabelMatch {
  size_t length = 0;
  uint64_t value = 0;
};

class FstMap {
 public:
  // The map of no section: every lookup finds nothing and len() is 0.
  FstMap() = default;

  uint64_t version() const { return version_; }
  uint64_t type() const { return type_; }
  // The key count stored in the footer (not checked against the nodes).
  uint64_t len() const { return len_; }
  uint64_t root() const { return root_; }

  // The value of exactly `key`.
  std::optional<uint64_t> get(std::string_view key) const;

  // The longest prefix of `key` that is a key of the map and ends at the end of `key` or just
  // before a "." in it, with its value. Reversed-label host keys thus match whole labels only.
  std::optional<FstLabelMatch> longest_label_match(std::string_view key) const;

  // The node at `address`, or nothing when it is malformed or lies outside the section.
  std::optional<FstNodeInfo> node(uint64_t address) const;
  // Transition `i` (0 for the lowest input) of the node at `address`.
  std::optional<FstTransition> transition(uint64_t address, size_t i) const;

 private:
  friend base::Result<FstMap> open_map_section(std::span<const uint8_t> section);

  struct Node;
  enum class Step { kFound, kAbsent, kMalformed };

  bool decode(uint64_t address, Node& node) const;
  Step find(const Node& node, uint8_t byte, uint64_t& output, uint64_t& target) const;
  uint64_t read_uint(uint64_t pos, unsigned size) const;

  const uint8_t* data_ = nullptr;
  uint64_t nodes_end_ = 0;  // nodes lie in [16, nodes_end_)
  uint64_t version_ = 0;
  uint64_t type_ = 0;
  uint64_t len_ = 0;
  uint64_t root_ = 0;
};

// Checks a map section's header and footer: at least 36 bytes, version 1, 2 or 3, and a root
// address other than 0 except in the empty version-3 section of exactly 36 bytes. Fails with the
// error kFstError. The checksum of a version-3 section is not verified.
base::Result<FstMap> open_map_section(std::span<const uint8_t> section);

}  // namespace selk::domaindb
