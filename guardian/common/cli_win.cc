#include <windows.h>

#include "guardian/common/cli.h"

namespace selk::guardian {
namespace {

// UTF-16 to UTF-8, with each unpaired surrogate written as the byte 0xFF, which no UTF-8 text
// holds: the line can then be split as usual and the word that was not valid text found after.
std::string utf8_marking_bad(const wchar_t* wide) {
  std::string out;
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  for (const wchar_t* p = wide; *p != 0; ++p) {
    char32_t u = static_cast<char16_t>(*p);
    if (u >= 0xD800 && u <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      char32_t low = static_cast<char16_t>(p[1]);
      put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      ++p;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(static_cast<char>(0xFF));
    } else {
      put(u);
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> process_argument_words(int, char**, size_t& bad_index) {
  std::vector<std::string> words = split_command_line(utf8_marking_bad(GetCommandLineW()));
  if (!words.empty()) words.erase(words.begin());
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].find('\xFF') != std::string::npos) {
      bad_index = i + 1;
      return std::nullopt;
    }
  }
  return words;
}

}  // namespace selk::guardian
