#include "base/path.h"

#include <gtest/gtest.h>

namespace selk::base {
namespace {

constexpr PathStyle kWin = PathStyle::kWindows;
constexpr PathStyle kPosix = PathStyle::kPosix;

struct JoinCase {
  PathStyle style;
  const char* base;
  const char* relative;
  const char* joined;
};

TEST(PathTest, JoinPath) {
  const JoinCase cases[] = {
      {kWin, "C:\\Program Files", "Selk\\Guardian", "C:\\Program Files\\Selk\\Guardian"},
      {kWin, "C:\\", "Selk", "C:\\Selk"},
      {kWin, "C:\\Program Files", "", "C:\\Program Files"},
      {kWin, "C:\\Program Files", "D:\\other", "D:\\other"},
      {kWin, "C:\\Program Files", "\\rooted", "\\rooted"},
      {kWin, "", "Selk", "Selk"},
      {kWin, "dir/", "x", "dir/x"},
      {kPosix, "/tmp/root", "Program Files", "/tmp/root/Program Files"},
      {kPosix, "/", "a", "/a"},
      {kPosix, "/tmp", "/etc", "/etc"},
      {kPosix, "a", "C:\\x", "a/C:\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path(c.base, c.relative, c.style), c.joined) << c.base << " + " << c.relative;
  }
}

struct SplitCase {
  PathStyle style;
  const char* path;
  const char* parent;
  const char* name;
};

TEST(PathTest, ParentAndFileName) {
  const SplitCase cases[] = {
      {kPosix, "/a/b/c.json", "/a/b", "c.json"},
      {kPosix, "/a", "/", "a"},
      {kPosix, "/", "", ""},
      {kPosix, "name", "", "name"},
      {kPosix, "a/b/", "a", "b"},
      {kPosix, "a//b", "a", "b"},
      {kPosix, "dir\\file", "", "dir\\file"},
      {kWin, "C:\\ProgramData\\Selk\\gate.json", "C:\\ProgramData\\Selk", "gate.json"},
      {kWin, "C:\\a", "C:\\", "a"},
      {kWin, "C:\\", "", ""},
      {kWin, "C:/a/b", "C:/a", "b"},
      {kWin, "\\\\server\\share\\x", "\\\\server\\share\\", "x"},
      {kWin, "\\\\server\\share\\", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_path(c.path, c.style), c.parent) << c.path;
    EXPECT_EQ(file_name(c.path, c.style), c.name) << c.path;
  }
}

struct ExtensionCase {
  PathStyle style;
  const char* path;
  const char* extension;
  const char* result;
};

TEST(PathTest, ReplaceExtension) {
  const ExtensionCase cases[] = {
      {kPosix, "/s/gate.json", "tmp", "/s/gate.tmp"},
      {kPosix, "/s/planned-restart.json", "tmp", "/s/planned-restart.tmp"},
      {kPosix, "/s/noext", "tmp", "/s/noext.tmp"},
      {kPosix, "/s/.profile", "corrupt", "/s/.profile.corrupt"},
      {kPosix, "/s.d/file", "tmp", "/s.d/file.tmp"},
      {kPosix, "/logs/guardian.log", "log.old", "/logs/guardian.log.old"},
      {kWin, "C:\\s.d\\gate.json", "corrupt", "C:\\s.d\\gate.corrupt"},
      {kWin, "C:\\s.d\\file", "tmp", "C:\\s.d\\file.tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_extension(c.path, c.extension, c.style), c.result) << c.path;
  }
}

TEST(PathTest, AbsoluteInEachStyle) {
  EXPECT_TRUE(is_absolute_path("/x", kPosix));
  EXPECT_FALSE(is_absolute_path("C:\\x", kPosix));
  EXPECT_TRUE(is_absolute_path("C:\\x", kWin));
  EXPECT_TRUE(is_absolute_path("\\\\srv\\share", kWin));
  EXPECT_FALSE(is_absolute_path("x\\y", kWin));
  EXPECT_FALSE(is_absolute_path("", kWin));
}

}  // namespace
}  // namespace selk::base
