// UTF-8 <-> UTF-16 for the Win32 wide entry points. Included by *_win.cc files only.
//
// Both directions refuse ill-formed input (a lone surrogate, a bad UTF-8 sequence) with nothing
// rather than a replacement character, so a path is never silently changed into another one.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace selk::base::win {

inline std::optional<std::wstring> to_wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                              nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                      n);
  return wide;
}

inline std::optional<std::string> from_wide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(),
                      n, nullptr, nullptr);
  return text;
}

// For texts that are only shown (titles, class and device names): an unpaired surrogate becomes
// U+FFFD rather than losing the whole text.
inline std::string from_wide_lenient(std::wstring_view wide) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return utf16_to_utf8_lenient(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace selk::base::win
