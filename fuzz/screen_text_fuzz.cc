// Screen text from another program's window: the input is split into lines at "\n" (a "\x01" line
// moves the rest to the offscreen list), then read twice through the line-set test and once
// through the stats block. Nothing may crash or read past a line; the checks below hold for any
// bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vantle/runtime/screen_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace selk::vantle;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ScreenText read;
  bool offscreen = false;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    if (line == "\x01") {
      offscreen = true;
    } else {
      (offscreen ? read.offscreen_lines : read.visible_lines).emplace_back(line);
    }
    start = end + 1;
  }

  for (const std::string& line : read.visible_lines) {
    const std::string n = normalize_screen_line(line);
    if (n.size() > line.size()) std::abort();
    if (normalize_screen_line(n) != n) std::abort();  // normalising is idempotent
    (void)is_clock_line(n);
    (void)is_counter_line(n);
  }

  ScreenTextMemory memory;
  const LineSetChange first = line_set_test(memory, &read, true, 0, 2000);
  if (!first.changed || memory.line_set.size() > read.visible_lines.size()) std::abort();
  // The same read again is never a change, however long after.
  const LineSetChange again = line_set_test(memory, &read, false, 1'000'000, 2000);
  if (again.changed) std::abort();
  if (again.text.size() > input.size()) std::abort();

  const std::string block = screen_text_block(read);
  if (block.rfind("#stats ", 0) != 0) std::abort();
  (void)screen_text_hash(read);
  (void)screen_text_chars(read);
  return 0;
}
