// The tokenizer's lookup tables: texts to ids and id pairs to merges, each in flat arrays with open
// addressing, since the vocabulary of a real model holds a quarter of a million entries and is read
// on every load. Internal to base/tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selk::base::tokenizer {

// Texts with a 32-bit id each; the texts live in one arena.
class StringTable {
 public:
  // False (and nothing stored) when `text` is there already.
  bool insert(std::string_view text, uint32_t id) {
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow();
    const uint64_t h = hash(text);
    size_t s = slot_of(h, text);
    if (slots_[s] != 0) return false;
    entries_.push_back({arena_.size(), static_cast<uint32_t>(text.size()), id, h});
    arena_.append(text);
    slots_[s] = static_cast<uint32_t>(entries_.size());
    return true;
  }

  std::optional<uint32_t> find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t e = slots_[slot_of(hash(text), text)];
    if (e == 0) return std::nullopt;
    return entries_[e - 1].id;
  }

  size_t size() const { return entries_.size(); }

  // Calls fn(text, id) for every entry, in insertion order.
  template <typename Fn>
  void for_each(Fn fn) const {
    for (const Entry& e : entries_) fn(std::string_view(arena_).substr(e.offset, e.length), e.id);
  }

 private:
  struct Entry {
    size_t offset;
    uint32_t length;
    uint32_t id;
    uint64_t hash;
  };
  static uint64_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  // The slot holding `text`, or the empty slot where it would go.
  size_t slot_of(uint64_t h, std::string_view text) const {
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const uint32_t e = slots_[s];
      if (e == 0) return s;
      const Entry& entry = entries_[e - 1];
      if (entry.hash == h && std::string_view(arena_).substr(entry.offset, entry.length) == text) return s;
    }
  }
  void grow() {
    std::vector<uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
      size_t s = entries_[k].hash & mask;
      while (slots[s] != 0) s = (s + 1) & mask;
      slots[s] = static_cast<uint32_t>(k + 1);
    }
    slots_ = std::move(slots);
  }

  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 is empty
};

// Pairs of ids with the rank of their merge and the id it makes.
class MergeTable {
 public:
  struct Target {
    uint32_t rank;
    uint32_t id;
  };

  // False (and nothing stored) when the pair is there already: the first merge of a pair counts.
  bool insert(uint32_t a, uint32_t b, Target t) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const uint64_t key = pack(a, b);
    Slot& s = slots_[slot_of(key)];
    if (s.used) return false;
    s = {key, t, true};
    ++count_;
    return true;
  }

  const Target* find(uint32_t a, uint32_t b) const {
    if (slots_.empty()) return nullptr;
    const Slot& s = slots_[slot_of(pack(a, b))];
    return s.used ? &s.target : nullptr;
  }

  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key = 0;
    Target target{};
    bool used = false;
  };
  static uint64_t pack(uint32_t a, uint32_t b) { return (uint64_t{a} << 32) | b; }
  static size_t mix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
  size_t slot_of(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t s = mix(key) & mask;; s = (s + 1) & mask) {
      if (!slots_[s].used || slots_[s].key == key) return s;
    }
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    for (const Slot& s : old) {
      if (s.used) slots_[slot_of(s.key)] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace selk::base::tokenizer
