// Text operations on file paths. Paths are UTF-8 text; nothing here touches the file system.
//
// Two styles exist because the guardian builds Windows paths on every platform: in the Windows
// style both "\" and "/" separate names and "C:\" or "\\server\share\" start an absolute path; in
// the POSIX style only "/" separates. Every function defaults to the style of the platform it was
// built for. Pure functions: any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace selk::base {

enum class PathStyle { kPosix, kWindows };

// The style of the platform this build runs on.
PathStyle native_path_style();

// The separator a join inserts: "\" in the Windows style, "/" in the POSIX style.
char preferred_separator(PathStyle style = native_path_style());

bool is_path_separator(char c, PathStyle style = native_path_style());

// True when `path` starts at a root: "/" (POSIX); "\", "/", "X:" or "\\server" (Windows).
bool is_absolute_path(std::string_view path, PathStyle style = native_path_style());

// `base` joined with `relative`: an empty relative gives base unchanged, an absolute relative
// replaces base, an empty base gives relative; otherwise one separator is placed between them
// unless base already ends with one.
std::string join_path(std::string_view base, std::string_view relative,
                      PathStyle style = native_path_style());

// The folder that holds `path`, without a trailing separator unless it is the root itself
// ("/a/b" -> "/a", "/a" -> "/", "C:\a" -> "C:\"). Empty for a bare name and for a root.
std::string parent_path(std::string_view path, PathStyle style = native_path_style());

// The last name of `path` (after the last separator; trailing separators ignored).
std::string file_name(std::string_view path, PathStyle style = native_path_style());

// `path` with the extension of its last name replaced by `extension` (given without its dot);
// a name without an extension gets ".extension" appended. A leading dot does not start an
// extension (".profile" has none). "gate.json" + "tmp" -> "gate.tmp".
std::string replace_extension(std::string_view path, std::string_view extension,
                              PathStyle style = native_path_style());

}  // namespace selk::base
