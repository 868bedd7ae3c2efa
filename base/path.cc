#include "base/path.h"

namespace selk::base {
namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the root prefix of `path`: the part a parent never goes above.
size_t root_length(std::string_view path, PathStyle style) {
  if (style == PathStyle::kPosix) {
    size_t n = 0;
    while (n < path.size() && path[n] == '/') ++n;
    return n;
  }
  auto sep = [&](size_t i) { return i < path.size() && is_path_separator(path[i], style); };
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') return sep(2) ? 3 : 2;
  if (sep(0) && sep(1)) {
    // \\server\share\ : the server and share names belong to the root.
    size_t i = 2;
    for (int names = 0; names < 2; ++names) {
      while (i < path.size() && !sep(i)) ++i;
      if (i < path.size()) ++i;
    }
    return i;
  }
  return sep(0) ? 1 : 0;
}

// The end of `path` with trailing separators dropped, never cutting into the root.
size_t trimmed_end(std::string_view path, PathStyle style) {
  size_t root = root_length(path, style);
  size_t end = path.size();
  while (end > root && is_path_separator(path[end - 1], style)) --end;
  return end;
}

}  // namespace

char preferred_separator(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

bool is_path_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

bool is_absolute_path(std::string_view path, PathStyle style) {
  if (path.empty()) return false;
  if (is_path_separator(path[0], style)) return true;
  return style == PathStyle::kWindows && path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':';
}

std::string join_path(std::string_view base, std::string_view relative, PathStyle style) {
  if (relative.empty()) return std::string(base);
  if (base.empty() || is_absolute_path(relative, style)) return std::string(relative);
  std::string joined(base);
  if (!is_path_separator(joined.back(), style)) joined += preferred_separator(style);
  joined += relative;
  return joined;
}

std::string parent_path(std::string_view path, PathStyle style) {
  size_t root = root_length(path, style);
  size_t end = trimmed_end(path, style);
  if (end <= root) return "";  // a root, or empty
  size_t cut = end;
  while (cut > root && !is_path_separator(path[cut - 1], style)) --cut;
  if (cut <= root) return std::string(path.substr(0, root));  // "/a" -> "/", "a" -> ""
  size_t parent_end = cut;
  while (parent_end > root && is_path_separator(path[parent_end - 1], style)) --parent_end;
  return std::string(path.substr(0, parent_end));
}

std::string file_name(std::string_view path, PathStyle style) {
  size_t root = root_length(path, style);
  size_t end = trimmed_end(path, style);
  if (end <= root) return "";
  size_t start = end;
  while (start > root && !is_path_separator(path[start - 1], style)) --start;
  return std::string(path.substr(start, end - start));
}

std::string replace_extension(std::string_view path, std::string_view extension, PathStyle style) {
  size_t end = trimmed_end(path, style);
  size_t start = end;
  while (start > 0 && !is_path_separator(path[start - 1], style)) --start;
  std::string_view name = path.substr(start, end - start);
  size_t dot = name.rfind('.');
  size_t keep = (dot == std::string_view::npos || dot == 0) ? end : start + dot;
  std::string result(path.substr(0, keep));
  result += '.';
  result += extension;
  return result;
}

}  // namespace selk::base
