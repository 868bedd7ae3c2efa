#include "vantle/runtime/screen_text.h"

#include <algorithm>
#include <array>

#include "base/hash64.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::vantle {

namespace {

void append_joined(std::string& out, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A clock part: a non-negative integer, a leading "+" allowed, `width` characters counting the
// "+", below `limit`. `width` 0 allows 1 or 2 characters.
bool clock_part(std::string_view part, std::size_t width, unsigned limit) {
  if (width == 0 ? (part.empty() || part.size() > 2) : part.size() != width) return false;
  std::string_view digits = part.front() == '+' ? part.substr(1) : part;
  if (!all_ascii_digits(digits)) return false;
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value < limit;
}

}  // namespace

std::uint32_t screen_text_budget_ms(std::int64_t text_check_ms) {
  const std::int64_t t = std::clamp<std::int64_t>(text_check_ms, 250, 60000);
  return static_cast<std::uint32_t>(std::min<std::int64_t>(t / 3, 400));
}

std::uint64_t screen_text_hash(const ScreenText& text) {
  base::Hash64 h;
  h.add_u64(text.visible_lines.size());
  for (const std::string& line : text.visible_lines) h.add(line).add_byte(0xFF);
  h.add_u64(text.offscreen_lines.size());
  for (const std::string& line : text.offscreen_lines) h.add(line).add_byte(0xFF);
  return h.finish();
}

std::uint64_t screen_text_chars(const ScreenText& text) {
  std::uint64_t n = 0;
  for (const std::string& line : text.visible_lines) n += base::char_count(line);
  for (const std::string& line : text.offscreen_lines) n += base::char_count(line);
  return n;
}

std::string screen_text_block(const ScreenText& text) {
  std::string out = "#stats nodes=" + std::to_string(text.nodes) + " images=" + std::to_string(text.images) +
                    " chars=" + std::to_string(text.chars) +
                    " visible=" + std::to_string(text.visible_lines.size()) +
                    " offscreen=" + std::to_string(text.offscreen_lines.size()) +
                    " truncated=" + (text.truncated ? "true" : "false") + "\n";
  append_joined(out, text.visible_lines);
  if (!text.offscreen_lines.empty()) {
    out += "\n#offscreen\n";
    append_joined(out, text.offscreen_lines);
  }
  return out;
}

std::string normalize_screen_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const base::DecodedChar d = base::decode_utf8_at(line, i);
    const std::string_view bytes = line.substr(i, d.length);
    i += d.length;
    if (d.valid && base::is_white_space(d.value)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out += bytes;
  }
  return out;
}

bool is_clock_line(std::string_view line) {
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = line.find(':', start);
    if (count == parts.size()) return false;
    parts[count++] =
        line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count < 2) return false;
  if (!clock_part(parts[0], 0, 24)) return false;
  for (std::size_t i = 1; i < count; ++i) {
    if (!clock_part(parts[i], 2, 60)) return false;
  }
  return true;
}

bool is_counter_line(std::string_view line) {
  static constexpr std::array<std::string_view, 6> kWords = {"views",    "likes",     "comments",
                                                             "watching", "followers", "subscribers"};
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view head = line.substr(0, space), tail = line.substr(space + 1);
  if (head.empty() || head.front() < '0' || head.front() > '9') return false;
  for (char c : head) {
    if (!((c >= '0' && c <= '9') || c == ',' || c == '.' || c == 'K' || c == 'M')) return false;
  }
  return std::find(kWords.begin(), kWords.end(), tail) != kWords.end();
}

bool note_read(ScreenTextMemory& memory, const ScreenText& text) {
  const std::uint64_t hash = screen_text_hash(text);
  const bool changed = !memory.text_hash || *memory.text_hash != hash;
  memory.text_hash = hash;
  return changed;
}

LineSetChange line_set_test(ScreenTextMemory& memory, const ScreenText* read, bool forced,
                            std::int64_t now_ms, std::int64_t min_text_ms) {
  LineSetChange result;
  if (read == nullptr) {
    result.changed = forced;
    if (forced) memory.activity_at_ms = now_ms;
    return result;
  }

  std::unordered_set<std::uint64_t> seen;
  seen.reserve(read->visible_lines.size());
  std::vector<std::string> fresh, old;
  for (const std::string& raw : read->visible_lines) {
    std::string line = normalize_screen_line(raw);
    if (line.empty() || is_clock_line(line) || is_counter_line(line)) continue;
    const std::uint64_t hash = base::hash64(line);
    if (!seen.insert(hash).second) continue;
    (memory.line_set.count(hash) ? old : fresh).push_back(std::move(line));
  }

  bool adopt = forced;
  if (!forced) {
    // `old` holds exactly the lines of this read found in the adopted set.
    const bool same = seen.size() == memory.line_set.size() && fresh.empty();
    if (!same) {
      const bool young = memory.snapshot_at_ms && now_ms - *memory.snapshot_at_ms >= 0 &&
                         now_ms - *memory.snapshot_at_ms < min_text_ms;
      adopt = !young;
    }
  }
  if (adopt) {
    memory.line_set = std::move(seen);
    memory.snapshot_at_ms = now_ms;
    memory.activity_at_ms = now_ms;
    result.changed = true;
  }

  fresh.insert(fresh.end(), std::make_move_iterator(old.begin()), std::make_move_iterator(old.end()));
  append_joined(result.text, fresh);
  return result;
}

}  // namespace selk::vantle
