#include <windows.h>
// The headers below need the definitions of <windows.h>.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "base/files.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

using testing::TempDir;

// The file's DACL as SDDL text, as the system stores it.
std::string dacl_of(const std::string& path) {
  auto wide = win::to_wide(path);
  if (!wide) return "<bad path>";
  PACL dacl = nullptr;
  win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
  DWORD rc = GetNamedSecurityInfoW(wide->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   &dacl, nullptr, descriptor.out());
  if (rc != ERROR_SUCCESS) return "<error " + std::to_string(rc) + ">";
  win::LocalPtr<wchar_t*> text;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, text.out(), nullptr)) {
    return "<no text>";
  }
  return win::from_wide(text.get()).value_or("<bad text>");
}

// Wine keeps a file's DACL entries but not the "protected" control flag; on Windows the flag must
// be there.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string own_sid() {
  win::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return "";
  char buffer[256];
  DWORD size = sizeof buffer;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, size, &size)) return "";
  win::LocalPtr<wchar_t*> text;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, text.out())) return "";
  return win::from_wide(text.get()).value_or("");
}

TEST(FilesWinTest, PrivateFileCarriesAProtectedDaclForSystemAndTheOwnUser) {
  TempDir dir;
  std::string path = dir.file("gate.json");
  ASSERT_TRUE(write_file_atomically(path, "{}", {.private_file = true}).ok());
  std::string sid = own_sid();
  ASSERT_FALSE(sid.empty());
  std::string expected = sid == "S-1-5-18" ? "D:P(A;;FA;;;SY)" : "D:P(A;;FA;;;SY)(A;;FA;;;" + sid + ")";
  if (under_wine()) expected.erase(2, 1);  // "D:P(" -> "D:("
  EXPECT_EQ(dacl_of(path), expected);
  EXPECT_EQ(read_file(path).value(), "{}");
}

// The guardian's state folder: a standard user must not be able to plant a missing state file in it.
TEST(FilesWinTest, PrivateFoldersCarryAProtectedInheritableDaclForSystemAndTheOwnUser) {
  TempDir dir;
  std::string state = dir.file("ProgramData/Selk/state");
  ASSERT_TRUE(create_directories(state, /*private_dirs=*/true).ok());
  std::string sid = own_sid();
  ASSERT_FALSE(sid.empty());
  std::string expected =
      sid == "S-1-5-18" ? "D:P(A;OICI;FA;;;SY)" : "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + sid + ")";
  if (under_wine()) expected.erase(2, 1);
  // Every folder the call had to make is private, not only the last.
  EXPECT_EQ(dacl_of(state), expected);
  EXPECT_EQ(dacl_of(dir.file("ProgramData")), expected);
  // A plain folder is left to inherit from its parent.
  std::string plain = dir.file("plain");
  ASSERT_TRUE(create_directories(plain).ok());
  EXPECT_NE(dacl_of(plain), expected);
}

TEST(FilesWinTest, PlainFileIsNotProtected) {
  TempDir dir;
  std::string path = dir.file("plain.json");
  ASSERT_TRUE(write_file_atomically(path, "{}").ok());
  EXPECT_EQ(dacl_of(path).rfind("D:P", 0), std::string::npos) << dacl_of(path);
}

TEST(FilesWinTest, NonUtf8PathIsRefusedWithTheSystemsSentence) {
  TempDir dir;
  std::string path = dir.file("x") + "\xff.json";
  auto status = write_file_atomically(path, "{}");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message().find("(os error 1113)"), std::string::npos) << status.error().message();
}

// On Windows a symbolic link is a name-surrogate reparse point. Wine 8 makes one but then reads it
// as missing, and where no link can be made there is nothing to check: the test skips.
TEST(FilesWinTest, LinksAreSeenAndRefusedWhenOpening) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.file("target"), "secret").ok());
  auto target = win::to_wide(dir.file("target"));
  auto link = win::to_wide(dir.file("link"));
  ASSERT_TRUE(target && link);
  if (!CreateSymbolicLinkW(link->c_str(), target->c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link could be made (error " << GetLastError() << ")";
  }
  auto status = path_status(dir.file("link"));
  ASSERT_TRUE(status.ok()) << status.error().message();
  if (status->kind == os::PathKind::kMissing) {
    GTEST_SKIP()
        << "the link reads as missing here (Wine 8: GetFileAttributesExW and FindFirstFileW fail on it)";
  }
  EXPECT_TRUE(status->link);
  EXPECT_FALSE(StreamFile::open_for_reading(dir.file("link")).ok());
  EXPECT_FALSE(StreamFile::open_for_writing(dir.file("link"), true).ok());
  EXPECT_EQ(*read_file(dir.file("target")), "secret");
}

}  // namespace
}  // namespace selk::base
