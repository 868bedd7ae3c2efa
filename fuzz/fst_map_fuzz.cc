// Damaged and foreign map sections: no lookup may read outside the section or crash.
//
// The first byte chooses the mode. Odd: the rest is taken as a section as it is. Even: the rest is
// key material and mutations: keys (lines, before a 0xfe byte) are built into a valid section of
// the version the first byte names; every key must then be found with its value; then the section
// is damaged as the bytes after 0xfe say (three bytes per changed byte; a remainder of one byte cuts
// the section, of two grows it) and every key is looked up again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "domaindb/fst_map.h"
#include "domaindb/fst_writer.h"

using selk::domaindb::FstEntry;
using selk::domaindb::FstMap;
using selk::domaindb::FstVersion;

namespace {

void probe(const FstMap& map, const std::vector<std::string>& keys) {
  for (const std::string& k : keys) {
    (void)map.get(k);
    (void)map.longest_label_match(k);
    (void)map.longest_label_match(k + ".x");
  }
  if (auto root = map.node(map.root())) {
    for (size_t i = 0; i < root->transition_count; ++i) {
      if (auto t = map.transition(map.root(), i)) (void)map.node(t->target);
    }
  }
}

uint64_t value_of(const std::string& key) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h >> (h % 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> rest(data + 1, data + size);
  const std::vector<std::string> fixed = {"", "a", "t", "com", "com.example", "com.example.www", "\xff"};
  if (mode & 1) {
    auto map = selk::domaindb::open_map_section(rest);
    if (!map.ok()) return 0;
    std::vector<std::string> keys = fixed;
    keys.emplace_back(rest.begin(), rest.begin() + long(std::min<size_t>(rest.size(), 24)));
    probe(*map, keys);
    return 0;
  }

  const FstVersion version = FstVersion(1 + (mode >> 1) % 3);
  auto split = std::find(rest.begin(), rest.end(), uint8_t(0xfe));
  std::vector<std::string> keys;
  std::string current;
  for (auto it = rest.begin(); it != split; ++it) {
    if (*it == '\n') {
      keys.push_back(current);
      current.clear();
    } else {
      current.push_back(char(*it));
    }
  }
  keys.push_back(current);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<FstEntry> entries;
  for (const std::string& k : keys) entries.push_back({k, value_of(k)});
  auto built = selk::domaindb::build_fst_map(entries, version);
  if (!built.ok()) std::abort();
  std::vector<uint8_t> bytes = std::move(*built);
  {
    auto map = selk::domaindb::open_map_section(bytes);
    if (!map.ok() || map->len() != entries.size()) std::abort();
    for (const FstEntry& e : entries) {
      auto got = map->get(e.key);
      if (!got || *got != e.value) std::abort();
    }
  }

  std::vector<uint8_t> ops(split == rest.end() ? rest.end() : split + 1, rest.end());
  size_t i = 0;
  for (; i + 3 <= ops.size(); i += 3) {
    size_t pos = (size_t(ops[i]) | size_t(ops[i + 1]) << 8) % bytes.size();
    bytes[pos] ^= ops[i + 2] == 0 ? 1 : ops[i + 2];
  }
  if (ops.size() - i == 1) {
    bytes.resize(ops[i] % (bytes.size() + 1));
  } else if (ops.size() - i == 2) {
    bytes.insert(bytes.end(), ops[i], ops[i + 1]);
  }
  bytes.shrink_to_fit();
  auto map = selk::domaindb::open_map_section(bytes);
  if (!map.ok()) return 0;
  keys.insert(keys.end(), fixed.begin(), fixed.end());
  probe(*map, keys);
  return 0;
}
