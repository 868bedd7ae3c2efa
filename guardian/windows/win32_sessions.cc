#include "guardian/windows/win32_sessions.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
#include <userenv.h>
#include <wtsapi32.h>
// clang-format on

#include <vector>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/process.h"
#include "base/os/wide_win.h"
#include "base/path.h"
#include "guardian/common/platform/session_text_win.h"

namespace selk::guardian {
namespace {

using base::win::UniqueHandle;

base::Error system_error(const std::string& call) {
  return base::os_error(call, static_cast<int>(GetLastError()));
}

class Win32Process final : public SystemProcess {
 public:
  explicit Win32Process(UniqueHandle process) : process_(std::move(process)) {}

  base::Result<std::string> image_path() override {
    std::vector<wchar_t> image(32768);
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process_.get(), 0, image.data(), &size)) {
      return system_error("QueryFullProcessImageName");
    }
    return base::win::from_wide_lenient(std::wstring_view(image.data(), size));
  }
  bool terminate(uint32_t exit_code) override { return TerminateProcess(process_.get(), exit_code) != 0; }
  std::optional<uint32_t> exit_code() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return static_cast<uint32_t>(code);
  }

 private:
  UniqueHandle process_;
};

class Win32Token final : public SessionToken {
 public:
  explicit Win32Token(UniqueHandle token) : token_(std::move(token)) {}
  HANDLE get() const { return token_.get(); }

 private:
  UniqueHandle token_;
};

// Owns an environment block of CreateEnvironmentBlock.
class EnvironmentBlock {
 public:
  explicit EnvironmentBlock(HANDLE token) {
    if (!CreateEnvironmentBlock(&block_, token, FALSE)) block_ = nullptr;
  }
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
  ~EnvironmentBlock() {
    if (block_ != nullptr) DestroyEnvironmentBlock(block_);
  }
  void* get() const { return block_; }

 private:
  void* block_ = nullptr;
};

class Win32Sessions final : public SessionSystem {
 public:
  uint32_t active_console_session_id() override {
    return static_cast<uint32_t>(WTSGetActiveConsoleSessionId());
  }

  std::optional<std::string> session_user_name(uint32_t session) override {
    return session_text(session, WTSUserName);
  }

  std::vector<ListedProcess> list_processes() override {
    std::vector<ListedProcess> out;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
      out.push_back(
          {static_cast<uint32_t>(entry.th32ProcessID), base::win::from_wide_lenient(entry.szExeFile)});
    }
    return out;
  }

  std::optional<uint32_t> process_session(uint32_t pid) override {
    DWORD session = 0;
    if (!ProcessIdToSessionId(pid, &session)) return std::nullopt;
    return static_cast<uint32_t>(session);
  }

  base::Result<std::unique_ptr<SystemProcess>> open_process(uint32_t pid) override {
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return system_error("OpenProcess(" + std::to_string(pid) + ")");
    return std::unique_ptr<SystemProcess>(std::make_unique<Win32Process>(std::move(process)));
  }

  base::Result<std::unique_ptr<SessionToken>> session_user_token(uint32_t session) override {
    UniqueHandle user;
    if (!WTSQueryUserToken(session, user.out())) return system_error("WTSQueryUserToken");
    UniqueHandle primary;
    if (!DuplicateTokenEx(user.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                          primary.out())) {
      return system_error("DuplicateTokenEx");
    }
    return std::unique_ptr<SessionToken>(std::make_unique<Win32Token>(std::move(primary)));
  }

  base::Result<std::unique_ptr<SessionToken>> own_token_for_session(uint32_t session) override {
    UniqueHandle own;
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT |
                              TOKEN_ADJUST_SESSIONID,
                          own.out())) {
      return system_error("OpenProcessToken");
    }
    UniqueHandle primary;
    if (!DuplicateTokenEx(own.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                          primary.out())) {
      return system_error("DuplicateTokenEx");
    }
    DWORD id = session;
    if (!SetTokenInformation(primary.get(), TokenSessionId, &id, sizeof id)) {
      return system_error("SetTokenInformation(TokenSessionId)");
    }
    return std::unique_ptr<SessionToken>(std::make_unique<Win32Token>(std::move(primary)));
  }

  base::Result<std::unique_ptr<SystemProcess>> create_process_as_user(
      SessionToken& token, const std::string& program, const std::vector<std::string>& args) override {
    const HANDLE handle = static_cast<Win32Token&>(token).get();
    std::optional<std::wstring> wprogram = base::win::to_wide(program);
    std::optional<std::wstring> line = base::win::to_wide(base::windows_command_line(program, args));
    const std::string folder = base::parent_path(program, base::PathStyle::kWindows);
    std::optional<std::wstring> wfolder = base::win::to_wide(folder);
    if (!wprogram || !line || !wfolder) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return system_error("CreateProcessAsUser");
    }
    EnvironmentBlock environment(handle);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    wchar_t desktop[] = L"winsta0\\default";
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION info{};
    if (!CreateProcessAsUserW(handle, wprogram->c_str(), line->data(), nullptr, nullptr, FALSE,
                              CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.get(),
                              folder.empty() ? nullptr : wfolder->c_str(), &startup, &info)) {
      return system_error("CreateProcessAsUser");
    }
    CloseHandle(info.hThread);
    return std::unique_ptr<SystemProcess>(std::make_unique<Win32Process>(UniqueHandle(info.hProcess)));
  }

  base::Result<std::string> own_program_path() override {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) {
      return base::Error(
          base::os_error_text(static_cast<int>(n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER)));
    }
    return base::win::from_wide_lenient(std::wstring_view(path.data(), n));
  }
};

}  // namespace

std::unique_ptr<SessionSystem> new_win32_sessions() { return std::make_unique<Win32Sessions>(); }

}  // namespace selk::guardian
