#include "domaindb/fst_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/crc32c.h"
#include "domaindb/fst_writer.h"

namespace selk::domaindb {
namespace {

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A section around hand-written node bytes (which start at position 16).
std::vector<uint8_t> section(uint64_t version, const std::vector<uint8_t>& nodes, uint64_t len,
                             uint64_t root) {
  std::vector<uint8_t> s;
  put_u64(s, version);
  put_u64(s, 0);
  s.insert(s.end(), nodes.begin(), nodes.end());
  put_u64(s, len);
  put_u64(s, root);
  if (version == 3) {
    uint32_t c = base::crc32c_mask(base::crc32c(s));
    for (int i = 0; i < 4; ++i) s.push_back(uint8_t(c >> (8 * i)));
  }
  return s;
}

std::vector<uint8_t> build(const std::vector<FstEntry>& entries, FstVersion version) {
  auto bytes = build_fst_map(entries, version);
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

FstMap open_ok(const std::vector<uint8_t>& bytes) {
  auto map = open_map_section(bytes);
  EXPECT_TRUE(map.ok());
  return map.ok() ? *map : FstMap();
}

struct OpenCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool opens;
};

TEST(OpenMapSection, ChecksHeaderAndFooter) {
  // A padding byte and the three bytes of a non-final node without transitions: the smallest
  // empty map of versions 1 and 2.
  const std::vector<uint8_t> empty_root = {0x00, 0x10, 0x00, 0x00};
  std::vector<uint8_t> short35 = section(3, {}, 0, 0);
  short35.pop_back();
  const OpenCase cases[] = {
      {"35 bytes", short35, false},
      {"nothing", {}, false},
      {"version 0", section(0, empty_root, 0, 19), false},
      {"version 4", section(4, empty_root, 0, 19), false},
      {"version 1 root 0", section(1, empty_root, 0, 0), false},
      {"version 2 root 0", section(2, empty_root, 0, 0), false},
      {"version 3 root 0, longer than 36", section(3, empty_root, 0, 0), false},
      {"version 1 of 36 bytes, root 0", section(1, {0, 0, 0, 0}, 0, 0), false},
      {"version 3 empty map", section(3, {}, 0, 0), true},
      {"version 1", section(1, empty_root, 0, 19), true},
      {"version 2", section(2, empty_root, 0, 19), true},
      {"version 3", section(3, empty_root, 0, 19), true},
      {"version 1 of 35 bytes", section(1, {0x10, 0x00, 0x00}, 0, 18), false},
  };
  for (const auto& c : cases) {
    auto map = open_map_section(c.bytes);
    EXPECT_EQ(map.ok(), c.opens) << c.name;
    if (!map.ok()) {
      EXPECT_EQ(map.error().message(), "FST error") << c.name;
    }
  }
}

TEST(OpenMapSection, EmptyVersion3MapFindsNothing) {
  std::vector<uint8_t> bytes = section(3, {}, 0, 0);
  ASSERT_EQ(bytes.size(), 36u);
  FstMap map = open_ok(bytes);
  EXPECT_EQ(map.len(), 0u);
  EXPECT_FALSE(map.get("").has_value());
  EXPECT_FALSE(map.get("com").has_value());
  EXPECT_FALSE(map.longest_label_match("com.example").has_value());
}

TEST(OpenMapSection, KeepsVersionTypeCountAndRoot) {
  std::vector<uint8_t> bytes = section(2, {0x00, 0x10, 0x00, 0x00}, 7, 19);
  bytes[8] = 5;  // type
  FstMap map = open_ok(bytes);
  EXPECT_EQ(map.version(), 2u);
  EXPECT_EQ(map.type(), 5u);
  EXPECT_EQ(map.len(), 7u);
  EXPECT_EQ(map.root(), 19u);
}

// Hand-written layouts, read as documented and compared with what the writer produces.
TEST(FstLayout, MultiTransitionNodeStoresTransitionsInReverse) {
  // a→1, b→2, c→3: outputs, deltas and inputs each from transition 2 down to 0.
  const std::vector<uint8_t> nodes = {3, 2, 1, 0, 0, 0, 'c', 'b', 'a', 0x11, 0x03};
  std::vector<uint8_t> expected = section(1, nodes, 3, 26);
  FstMap map = open_ok(expected);
  EXPECT_EQ(map.get("a"), 1u);
  EXPECT_EQ(map.get("b"), 2u);
  EXPECT_EQ(map.get("c"), 3u);
  EXPECT_FALSE(map.get("d").has_value());
  EXPECT_FALSE(map.get("").has_value());
  EXPECT_EQ(build({{"a", 1}, {"b", 2}, {"c", 3}}, FstVersion::k1), expected);
}

TEST(FstLayout, NextNodeAndCommonInputs) {
  // "t!" → 0: the node for "!" (single, explicit input, target 0), then the root as a next-node
  // node whose input "t" is common-input index 1.
  const std::vector<uint8_t> nodes = {0x00, 0x10, '!', 0x80, 0xc1};
  std::vector<uint8_t> expected = section(1, nodes, 1, 20);
  FstMap map = open_ok(expected);
  EXPECT_EQ(map.get("t!"), 0u);
  EXPECT_FALSE(map.get("t").has_value());
  EXPECT_EQ(build({{"t!", 0}}, FstVersion::k1), expected);
  auto root = map.node(map.root());
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->kind, FstNodeKind::kNext);
  EXPECT_FALSE(root->explicit_input);
}

struct SingleInputCase {
  std::string key;
  bool explicit_input;
  uint8_t state;
};

TEST(FstLayout, SingleTransitionInputIsCommonOrExplicit) {
  const SingleInputCase cases[] = {
      {"t", false, 0x81},  // index 1
      {"G", false, 0xbf},  // index 63
      {"!", true, 0x80},
      {"\xff", true, 0x80},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = build({{c.key, 300}}, FstVersion::k2);
    FstMap map = open_ok(bytes);
    auto root = map.node(map.root());
    ASSERT_TRUE(root.has_value()) << c.key;
    EXPECT_EQ(root->kind, FstNodeKind::kSingle) << c.key;
    EXPECT_EQ(root->explicit_input, c.explicit_input) << c.key;
    EXPECT_EQ(root->output_size, 2) << c.key;
    EXPECT_EQ(bytes[map.root()], c.state) << c.key;
    EXPECT_EQ(map.get(c.key), 300u) << c.key;
  }
}

std::vector<FstEntry> one_byte_keys(int n) {
  std::vector<FstEntry> entries;
  for (int b = 0; b < n; ++b) entries.push_back({std::string(1, char(b)), uint64_t(b) * 1000});
  return entries;
}

struct IndexCase {
  int transitions;
  FstVersion version;
  bool has_index;
};

TEST(FstLayout, IndexOnlyAbove32TransitionsFromVersion2) {
  const IndexCase cases[] = {
      {32, FstVersion::k1, false},  {32, FstVersion::k2, false}, {32, FstVersion::k3, false},
      {33, FstVersion::k1, false},  {33, FstVersion::k2, true},  {33, FstVersion::k3, true},
      {256, FstVersion::k1, false}, {256, FstVersion::k3, true},
  };
  for (const auto& c : cases) {
    auto entries = one_byte_keys(c.transitions);
    std::vector<uint8_t> bytes = build(entries, c.version);
    FstMap map = open_ok(bytes);
    auto root = map.node(map.root());
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->kind, FstNodeKind::kMulti);
    EXPECT_EQ(root->transition_count, size_t(c.transitions));
    EXPECT_EQ(root->has_index, c.has_index) << c.transitions << " v" << uint64_t(c.version);
    for (const auto& e : entries) EXPECT_EQ(map.get(e.key), e.value);
    if (c.transitions < 256) {
      EXPECT_FALSE(map.get(std::string(1, char(c.transitions))).has_value());
    }
  }
  // The index costs exactly its 256 bytes.
  EXPECT_EQ(build(one_byte_keys(33), FstVersion::k2).size(),
            build(one_byte_keys(33), FstVersion::k1).size() + 256);
}

TEST(FstLayout, TwoHundredFiftySixTransitionsStoreCountByteOne) {
  std::vector<uint8_t> bytes = build(one_byte_keys(256), FstVersion::k2);
  FstMap map = open_ok(bytes);
  auto root = map.node(map.root());
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->explicit_count);
  EXPECT_EQ(bytes[map.root()], 0x00);
  EXPECT_EQ(bytes[map.root() - 1], 1);
  EXPECT_EQ(root->transition_count, 256u);
}

TEST(FstLayout, FinalNodeWithOutputSizeZeroHasNoFinalOutputBytes) {
  // "a" and "ab", both 0: the node after "a" is final with one transition and no outputs.
  std::vector<uint8_t> bytes = build({{"a", 0}, {"ab", 0}}, FstVersion::k1);
  FstMap map = open_ok(bytes);
  auto t = map.transition(map.root(), 0);
  ASSERT_TRUE(t.has_value());
  auto inner = map.node(t->target);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->kind, FstNodeKind::kMulti);
  EXPECT_TRUE(inner->is_final);
  EXPECT_EQ(inner->output_size, 0);
  EXPECT_EQ(inner->final_output, 0u);
  EXPECT_EQ(t->target - inner->lowest + 1, 4u);  // input, delta, sizes, state
  EXPECT_EQ(map.get("a"), 0u);
  EXPECT_EQ(map.get("ab"), 0u);
}

TEST(FstLayout, Version3EndsWithMaskedChecksum) {
  std::vector<uint8_t> bytes = build({{"com.example", 9}}, FstVersion::k3);
  ASSERT_GE(bytes.size(), 40u);
  uint32_t stored = bytes[bytes.size() - 4] | bytes[bytes.size() - 3] << 8 | bytes[bytes.size() - 2] << 16 |
                    uint32_t(bytes[bytes.size() - 1]) << 24;
  EXPECT_EQ(stored, base::crc32c_mask(base::crc32c(std::span(bytes).first(bytes.size() - 4))));
  EXPECT_EQ(build({}, FstVersion::k3), section(3, {}, 0, 0));
}

TEST(FstWriter, EmptyMapsOfEveryVersionOpen) {
  for (FstVersion v : {FstVersion::k1, FstVersion::k2, FstVersion::k3}) {
    std::vector<uint8_t> bytes = build({}, v);
    FstMap map = open_ok(bytes);
    EXPECT_EQ(map.len(), 0u);
    EXPECT_FALSE(map.get("").has_value());
    EXPECT_FALSE(map.get("a").has_value());
  }
}

TEST(FstWriter, EmptyKeyIsAKey) {
  for (FstVersion v : {FstVersion::k1, FstVersion::k2, FstVersion::k3}) {
    std::vector<uint8_t> only_bytes = build({{"", 0}}, v);
    FstMap only = open_ok(only_bytes);
    EXPECT_NE(only.root(), 0u);
    EXPECT_EQ(only.get(""), 0u);
    std::vector<uint8_t> bytes = build({{"", 7}, {"a", 3}}, v);
    FstMap map = open_ok(bytes);
    EXPECT_EQ(map.get(""), 7u);
    EXPECT_EQ(map.get("a"), 3u);
    EXPECT_EQ(map.len(), 2u);
  }
}

TEST(FstWriter, RefusesKeysOutOfOrder) {
  VectorSink sink;
  FstWriter writer(sink);
  ASSERT_TRUE(writer.insert("b", 1).ok());
  auto twice = writer.insert("b", 2);
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message(), "map key added twice");
  auto before = writer.insert("a", 2);
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error().message(), "map key added out of order");
  // Bytes above 0x7f sort after ASCII.
  ASSERT_TRUE(writer.insert("\x80", 3).ok());
  ASSERT_TRUE(writer.finish().ok());
  auto late = writer.insert("c", 4);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "map already finished");
  EXPECT_FALSE(writer.finish().ok());
  FstMap map = open_ok(sink.bytes());
  EXPECT_EQ(map.len(), 2u);
  EXPECT_EQ(map.get("b"), 1u);
  EXPECT_EQ(map.get("\x80"), 3u);
}

// The writer hands finished nodes to its sink while keys are still coming, so a large map never has
// to be held whole by the writer.
TEST(FstWriter, StreamsNodesBeforeFinish) {
  class CountingSink final : public ByteSink {
   public:
    void write(std::span<const uint8_t> bytes) override { total += bytes.size(); }
    size_t total = 0;
  };
  std::mt19937_64 rng(5);
  std::set<std::string> keys;
  while (keys.size() < 5000) {
    std::string key;
    for (int j = 0; j < 12; ++j) key.push_back(char('a' + rng() % 26));
    keys.insert(key);
  }
  CountingSink sink;
  FstWriter writer(sink, FstVersion::k2);
  for (const std::string& key : keys) ASSERT_TRUE(writer.insert(key, 1).ok());
  EXPECT_GT(sink.total, 5000u * 8);
  EXPECT_EQ(sink.total, writer.bytes_written());
  ASSERT_TRUE(writer.finish().ok());
  EXPECT_EQ(sink.total, writer.bytes_written());
  EXPECT_EQ(writer.key_count(), 5000u);
}

TEST(FstWriter, SharesEqualSuffixes) {
  // Many keys ending in the same long tail with the same value: the tail is written once.
  std::vector<FstEntry> entries;
  for (char c = 'a'; c <= 'z'; ++c) entries.push_back({std::string(1, c) + ".example-suffix-shared", 5});
  std::vector<uint8_t> bytes = build(entries, FstVersion::k3);
  EXPECT_LT(bytes.size(), 200u);
  FstMap map = open_ok(bytes);
  for (const auto& e : entries) EXPECT_EQ(map.get(e.key), 5u);
}

TEST(LongestLabelMatch, MatchesWholeLabelsOnly) {
  std::vector<uint8_t> bytes =
      build({{"com", 1}, {"com.example", 2}, {"com.example.sub", 3}, {"org.abc", 4}}, FstVersion::k3);
  FstMap map = open_ok(bytes);
  struct Case {
    std::string key;
    size_t length;  // 0: nothing
    uint64_t value;
  };
  const Case cases[] = {
      {"com.example.sub.x", 15, 3},
      {"com.example.sub", 15, 3},
      {"com.example.other", 11, 2},
      {"com.example", 11, 2},
      {"com.examplex", 3, 1},
      {"com.subx", 3, 1},
      {"comx", 0, 0},
      {"org.abcd", 0, 0},
      {"org.abc.d", 7, 4},
      {"org", 0, 0},
      {"", 0, 0},
      {"net.example", 0, 0},
  };
  for (const auto& c : cases) {
    auto got = map.longest_label_match(c.key);
    if (c.length == 0) {
      EXPECT_FALSE(got.has_value()) << c.key;
    } else {
      ASSERT_TRUE(got.has_value()) << c.key;
      EXPECT_EQ(got->length, c.length) << c.key;
      EXPECT_EQ(got->value, c.value) << c.key;
    }
  }
}

// Damaged sections: every lookup ends without reading outside the bytes (checked by the sanitizer
// build) and, where a node is malformed, finds nothing.
TEST(DamagedSection, MalformedNodesFindNothing) {
  // Node bytes follow four unused bytes (so that every version's section is long enough); `root`
  // counts from the first of the node bytes, or is an absolute address when `absolute` is set.
  struct Case {
    const char* name;
    std::vector<uint8_t> nodes;
    uint64_t root;
    bool absolute;
  };
  const Case cases[] = {
      {"root beyond the nodes", {0x10, 0x00, 0x00}, 40, true},
      {"root inside the header", {0x10, 0x00, 0x00}, 3, true},
      {"root in the footer", {0x10, 0x00, 0x00}, 24, true},
      {"delta size 9", {0x00, 0x90, 'a', 0x80}, 3, false},
      {"output size 9", {0x00, 0x19, 'a', 0x80}, 3, false},
      {"multi with delta size 0", {'a', 0x00, 0x01}, 2, false},
      {"count larger than the node bytes", {0x11, 0x3f}, 1, false},
      {"index larger than the node bytes", {'a', 0x00, 0x11, 0x21}, 3, false},
      {"delta beyond the start", {0xff, 0x10, 'a', 0x80}, 3, false},
      {"next-node into the padding", {0xc1}, 0, false},
  };
  for (const auto& c : cases) {
    for (uint64_t v = 1; v <= 3; ++v) {
      std::vector<uint8_t> nodes(4, 0);
      nodes.insert(nodes.end(), c.nodes.begin(), c.nodes.end());
      std::vector<uint8_t> bytes = section(v, nodes, 1, c.absolute ? c.root : 20 + c.root);
      FstMap map = open_ok(bytes);
      EXPECT_FALSE(map.get("a").has_value()) << c.name;
      EXPECT_FALSE(map.get("t").has_value()) << c.name;
      EXPECT_FALSE(map.get("tt").has_value()) << c.name;
      EXPECT_FALSE(map.longest_label_match("a.b").has_value()) << c.name;
    }
  }
}

TEST(DamagedSection, EveryByteChangedOrCutIsSafe) {
  std::vector<FstEntry> entries = {
      {"com.example", 1}, {"com.example.www", 2}, {"net.abc", 3}, {"org.t", 70000}};
  for (int b = 0; b < 40; ++b) entries.push_back({"zz" + std::string(1, char('!' + b)), uint64_t(b)});
  std::vector<uint8_t> good = build(entries, FstVersion::k2);
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xff)}) {
      std::vector<uint8_t> bad = good;
      bad[i] ^= x;
      auto map = open_map_section(bad);
      if (!map.ok()) continue;
      for (const auto& e : entries) {
        (void)map->get(e.key);
        (void)map->longest_label_match(e.key + ".sub");
      }
    }
  }
  for (size_t cut = 0; cut < good.size(); ++cut) {
    // Exact-size copies, so that the sanitizer sees any read past the end.
    std::vector<uint8_t> shorter(good.begin(), good.begin() + long(cut));
    auto map = open_map_section(shorter);
    if (map.ok()) {
      for (const auto& e : entries) (void)map->get(e.key);
    }
  }
}

// Random key sets through the writer and the reader, compared with a plain ordered map.
class RoundTrip : public ::testing::TestWithParam<FstVersion> {};

TEST_P(RoundTrip, RandomKeySetsGiveEveryValueAndNothingElse) {
  std::mt19937_64 rng(1234 + uint64_t(GetParam()));
  const std::string alphabets[] = {"ab", "abc.", "abcdefghijklmnopqrstuvwxyz.-", "t.e/"};
  for (int round = 0; round < 1500; ++round) {
    std::string alphabet;
    const int kind = int(rng() % 5);
    if (kind < 4) {
      alphabet = alphabets[kind];
    } else {
      for (int b = 0; b < 256; ++b) alphabet.push_back(char(b));
    }
    const size_t max_len = 1 + rng() % 12;
    const size_t count = rng() % (kind == 4 ? 400 : 80);
    const int value_kind = int(rng() % 3);
    std::map<std::string, uint64_t> truth;
    for (size_t k = 0; k < count; ++k) {
      std::string key;
      size_t len = rng() % (max_len + 1);
      for (size_t j = 0; j < len; ++j) key.push_back(alphabet[rng() % alphabet.size()]);
      uint64_t value = value_kind == 0 ? rng() % 4 : value_kind == 1 ? rng() % 100000 : rng();
      truth.emplace(key, value);
    }
    std::vector<FstEntry> entries;
    for (const auto& [k, v] : truth) entries.push_back({k, v});
    std::vector<uint8_t> bytes = build(entries, GetParam());
    FstMap map = open_ok(bytes);
    ASSERT_EQ(map.len(), truth.size());
    for (const auto& [k, v] : truth) {
      ASSERT_EQ(map.get(k), v) << "round " << round;
      // Prefixes and extensions of a key are keys only when the ordered map holds them.
      for (size_t cut = 0; cut < k.size(); ++cut) {
        auto it = truth.find(k.substr(0, cut));
        ASSERT_EQ(map.get(k.substr(0, cut)), it == truth.end() ? std::nullopt : std::optional(it->second));
      }
      std::string longer = k + alphabet[rng() % alphabet.size()];
      auto it = truth.find(longer);
      ASSERT_EQ(map.get(longer), it == truth.end() ? std::nullopt : std::optional(it->second));
    }
    for (int probe = 0; probe < 20; ++probe) {
      std::string key;
      size_t len = rng() % (max_len + 2);
      for (size_t j = 0; j < len; ++j) key.push_back(alphabet[rng() % alphabet.size()]);
      auto it = truth.find(key);
      ASSERT_EQ(map.get(key), it == truth.end() ? std::nullopt : std::optional(it->second));
      // The label walk answers the longest key that is a prefix ending before a "." or at the end.
      std::optional<FstLabelMatch> want;
      for (size_t cut = 1; cut <= key.size(); ++cut) {
        if (cut < key.size() && key[cut] != '.') continue;
        auto hit = truth.find(key.substr(0, cut));
        if (hit != truth.end()) want = FstLabelMatch{cut, hit->second};
      }
      auto got = map.longest_label_match(key);
      ASSERT_EQ(got.has_value(), want.has_value()) << key;
      if (got) {
        ASSERT_EQ(got->length, want->length);
        ASSERT_EQ(got->value, want->value);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RoundTrip, ::testing::Values(FstVersion::k1, FstVersion::k2, FstVersion::k3),
    [](const auto& info) {
      return std::string(info.param == FstVersion::k1 ? "v1" : info.param == FstVersion::k2 ? "v2" : "v3");
    });

}  // namespace
}  // namespace selk::domaindb
