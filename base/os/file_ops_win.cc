#include <windows.h>
// The headers below need the definitions of <windows.h>.
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "base/os/file_ops.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"

namespace selk::base::os {
namespace {

HANDLE handle_of(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.get()); }

// A path the wide API can take, or the "no mapping" error for text that is not UTF-8.
bool widen(const std::string& path, std::wstring* out, int* error) {
  auto wide = win::to_wide(path);
  if (!wide) {
    *error = ERROR_NO_UNICODE_TRANSLATION;
    return false;
  }
  *out = std::move(*wide);
  return true;
}

// The SID of the user this process runs as, in its "S-1-..." form; empty when it cannot be read.
std::wstring process_user_sid() {
  win::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return L"";
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return L"";
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return L"";
  auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  win::LocalPtr<wchar_t*> text;
  if (!ConvertSidToStringSidW(user->User.Sid, text.out())) return L"";
  return text.get();
}

// The protected DACL of a private file or folder: full access for SYSTEM and for the process's own
// user (the same account when the guardian runs as the service, which then gets one entry). No
// entry is inherited from the parent. A folder's entries are passed on to what is later created in
// it (`inherit` "OICI"), so that a file another program plants there cannot be opened up either.
std::wstring private_sddl(const wchar_t* inherit) {
  std::wstring sddl = L"D:P(A;" + std::wstring(inherit) + L";FA;;;SY)";
  std::wstring user = process_user_sid();
  if (!user.empty() && user != L"S-1-5-18") sddl += L"(A;" + std::wstring(inherit) + L";FA;;;" + user + L")";
  return sddl;
}

// Security attributes carrying `sddl`; the descriptor lives in `descriptor`. 0 or the system's code.
int private_attributes(const std::wstring& sddl, win::LocalPtr<PSECURITY_DESCRIPTOR>& descriptor,
                       SECURITY_ATTRIBUTES* attributes) {
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.out(),
                                                            nullptr)) {
    return static_cast<int>(GetLastError());
  }
  attributes->lpSecurityDescriptor = descriptor.get();
  return 0;
}

}  // namespace

int FileHandle::close() {
  if (raw_ == kInvalid) return 0;
  HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(raw_, kInvalid));
  return CloseHandle(handle) ? 0 : static_cast<int>(GetLastError());
}

int create_new_file(const std::string& path, bool private_file, FileHandle* out) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, &wide, &error)) return error;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
  if (private_file) {
    static const std::wstring sddl = private_sddl(L"");
    if (int rc = private_attributes(sddl, descriptor, &attributes); rc != 0) return rc;
  }
  HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  *out = FileHandle(reinterpret_cast<intptr_t>(handle));
  return 0;
}

int open_for_reading(const std::string& path, FileHandle* out) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, &wide, &error)) return error;
  HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  *out = FileHandle(reinterpret_cast<intptr_t>(handle));
  return 0;
}

int handle_kind(const FileHandle& file, PathKind* kind) {
  const DWORD type = GetFileType(handle_of(file));
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return static_cast<int>(GetLastError());
    *kind = PathKind::kOther;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(file), &info)) return static_cast<int>(GetLastError());
  *kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kFile;
  return 0;
}

int read_some(const FileHandle& file, char* buffer, size_t size, size_t* got) {
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!ReadFile(handle_of(file), buffer, chunk, &n, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      *got = 0;
      return 0;
    }
    return static_cast<int>(error);
  }
  *got = n;
  return 0;
}

int write_all(const FileHandle& file, const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(handle_of(file), data, chunk, &n, nullptr)) return static_cast<int>(GetLastError());
    if (n == 0) return ERROR_WRITE_FAULT;
    data += n;
    size -= n;
  }
  return 0;
}

int sync_file(const FileHandle& file) {
  return FlushFileBuffers(handle_of(file)) ? 0 : static_cast<int>(GetLastError());
}

int replace_file(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  int error = 0;
  if (!widen(from, &wide_from, &error) || !widen(to, &wide_to, &error)) return error;
  // A reader that opened the target without delete sharing (a virus scanner, an indexer, another
  // process's rename in flight) makes the replace fail for a moment; a short bounded retry rides
  // that out, while a lasting refusal still fails within about 100 ms.
  DWORD code = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (attempt > 0) Sleep(20);
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 0;
    code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
  }
  return static_cast<int>(code);
}

int sync_directory(const std::string&) { return 0; }

int copy_file(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  int error = 0;
  if (!widen(from, &wide_from, &error) || !widen(to, &wide_to, &error)) return error;
  return CopyFileExW(wide_from.c_str(), wide_to.c_str(), nullptr, nullptr, nullptr, 0)
             ? 0
             : static_cast<int>(GetLastError());
}

int delete_file(const std::string& path) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, &wide, &error)) return error;
  return DeleteFileW(wide.c_str()) ? 0 : static_cast<int>(GetLastError());
}

int make_directory(const std::string& path, bool private_dir) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, &wide, &error)) return error;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
  if (private_dir) {
    static const std::wstring sddl = private_sddl(L"OICI");
    if (int rc = private_attributes(sddl, descriptor, &attributes); rc != 0) return rc;
  }
  return CreateDirectoryW(wide.c_str(), private_dir ? &attributes : nullptr)
             ? 0
             : static_cast<int>(GetLastError());
}

int stat_path(const std::string& path, PathKind* kind, uint64_t* size) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, &wide, &error)) return error;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      *kind = PathKind::kMissing;
      *size = 0;
      return 0;
    }
    return static_cast<int>(code);
  }
  *kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kFile;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return 0;
}

int redirect_stderr(const std::string& path) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, &wide, &error)) return error;
  HANDLE handle =
      CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  // The C runtime takes ownership of the handle with the descriptor; fd 2 then gets a duplicate.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  std::fflush(stderr);
  int rc = _dup2(fd, 2);
  _close(fd);
  if (rc != 0) return ERROR_INVALID_HANDLE;
  _setmode(2, _O_BINARY);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  return 0;
}

int write_standard_error(const char* data, size_t size) {
  while (size > 0) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int wrote = _write(2, data, chunk);
    if (wrote <= 0) return wrote == 0 ? ERROR_WRITE_FAULT : static_cast<int>(GetLastError());
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return 0;
}

uint32_t process_id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

bool process_exists(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // Denied: it exists, under an account this one may not look at.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  win::UniqueHandle held(process);
  DWORD code = 0;
  return GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

int list_directory(const std::string& path, std::vector<std::string>* names) {
  std::wstring wide;
  int error = 0;
  if (!widen(path + "\\*", &wide, &error)) return error;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(wide.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  names->clear();
  do {
    const std::string name = win::from_wide_lenient(found.cFileName);
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileW(find, &found));
  const DWORD code = GetLastError();
  FindClose(find);
  return code == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(code);
}

std::string program_path() {
  wchar_t path[32768];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  if (n == 0 || n >= std::size(path)) return std::string();
  std::string out;
  const int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  out.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), out.data(), size, nullptr, nullptr);
  return out;
}

int not_found_code() { return ERROR_FILE_NOT_FOUND; }

int read_at(const FileHandle& file, uint64_t offset, char* buffer, size_t size, size_t* got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD want = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(size);
  if (!ReadFile(handle_of(file), buffer, want, &n, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) {
      *got = 0;
      return 0;
    }
    return static_cast<int>(code);
  }
  *got = n;
  return 0;
}

namespace {

// Whether the opened object is a name-surrogate reparse point (a symbolic link or junction).
bool opened_a_link(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

int open_no_link(const std::string& path, DWORD access, DWORD disposition, FileHandle* out) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, &wide, &error)) return error;
  HANDLE handle = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  FileHandle file(reinterpret_cast<intptr_t>(handle));
  if (opened_a_link(handle)) return ERROR_CANT_ACCESS_FILE;
  *out = std::move(file);
  return 0;
}

}  // namespace

int open_for_writing(const std::string& path, bool append, FileHandle* out) {
  FileHandle file;
  int error = open_no_link(path, GENERIC_WRITE, OPEN_ALWAYS, &file);
  if (error != 0) return error;
  HANDLE handle = handle_of(file);
  if (append) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_END)) return static_cast<int>(GetLastError());
  } else if (!SetEndOfFile(handle)) {
    return static_cast<int>(GetLastError());
  }
  *out = std::move(file);
  return 0;
}

int open_for_reading_no_link(const std::string& path, FileHandle* out) {
  return open_no_link(path, GENERIC_READ, OPEN_EXISTING, out);
}

int restrict_to_owner(const std::string&, bool* changed) {
  *changed = false;
  return 0;
}

int status_no_follow(const std::string& path, NodeStatus* out) {
  std::wstring wide;
  int error = 0;
  *out = NodeStatus{};
  if (!widen(path, &wide, &error)) return error;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return 0;
    return static_cast<int>(code);
  }
  bool link = false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(wide.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      FindClose(find);
      link = IsReparseTagNameSurrogate(found.dwReserved0);
    } else {
      link = true;  // a reparse point we cannot inspect is treated as a link
    }
  }
  if (link) {
    out->kind = PathKind::kOther;
    out->link = true;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    out->kind = PathKind::kDirectory;
  } else {
    out->kind = PathKind::kFile;
    out->size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  out->modified = static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                       data.ftLastWriteTime.dwLowDateTime);
  return 0;
}

int link_refused_code() { return ERROR_CANT_ACCESS_FILE; }

}  // namespace selk::base::os
