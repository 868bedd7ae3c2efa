#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/process.h"
#include "base/os/wide_win.h"

namespace selk::base {
namespace {

using win::UniqueHandle;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pipe whose child end is inheritable and whose own end is not.
bool make_pipe(UniqueHandle& read_end, UniqueHandle& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  if (!CreatePipe(read_end.out(), write_end.out(), &sa, 0)) return false;
  return SetHandleInformation(child_reads ? write_end.get() : read_end.get(), HANDLE_FLAG_INHERIT, 0) != 0;
}

// Reads a pipe to its end on its own thread, then signals `done`.
void read_all(HANDLE pipe, std::string* into, HANDLE done) {
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
  SetEvent(done);
}

// The attribute list that limits what a child inherits to the handles named in it; CreateProcessW
// would otherwise hand the child every inheritable handle of this process, another thread's pipe
// or file among them.
class InheritedHandles {
 public:
  // 0 or the system's code.
  int init(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.assign(size, 0);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return static_cast<int>(GetLastError());
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    return 0;
  }
  InheritedHandles() = default;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // must outlive the list
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result<ProcessOutcome> run_process(const ProcessSpec& spec) {
  const std::string& program = spec.program;
  auto failed = [&](DWORD code) { return Error(program + ": " + os_error_text(static_cast<int>(code))); };

  std::optional<std::wstring> wide_program = win::to_wide(program);
  std::optional<std::wstring> wide_line = win::to_wide(windows_command_line(program, spec.args));
  if (!wide_program || !wide_line) return Error(program + ": the command line is not valid UTF-8");

  UniqueHandle in_read, in_write, out_read, out_write, err_read, err_write;
  if (spec.stdin_text) {
    if (!make_pipe(in_read, in_write, true)) return failed(GetLastError());
  } else {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    in_read = UniqueHandle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in_read.valid()) return failed(GetLastError());
  }
  if (!make_pipe(out_read, out_write, false) || !make_pipe(err_read, err_write, false))
    return failed(GetLastError());

  // The job holds the program and everything it starts; closing it ends them all.
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return failed(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));

  InheritedHandles inherited;
  if (int rc = inherited.init({in_read.get(), out_write.get(), err_write.get()}); rc != 0) {
    return failed(static_cast<DWORD>(rc));
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in_read.get();
  si.StartupInfo.hStdOutput = out_write.get();
  si.StartupInfo.hStdError = err_write.get();
  si.lpAttributeList = inherited.get();
  PROCESS_INFORMATION pi{};
  std::wstring line = *wide_line;
  if (!CreateProcessW(wide_program->c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &si.StartupInfo, &pi)) {
    return failed(GetLastError());
  }
  UniqueHandle process(pi.hProcess);
  UniqueHandle thread(pi.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    const DWORD code = GetLastError();
    TerminateProcess(process.get(), 1);
    return failed(code);
  }
  ResumeThread(thread.get());
  in_read.reset();
  out_write.reset();
  err_write.reset();

  ProcessOutcome outcome;
  UniqueHandle out_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle err_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread out_reader(read_all, out_read.get(), &outcome.out, out_done.get());
  std::thread err_reader(read_all, err_read.get(), &outcome.err, err_done.get());
  std::thread writer;
  if (in_write.valid()) {
    writer = std::thread([&] {
      const std::string& text = *spec.stdin_text;
      size_t put = 0;
      while (put < text.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - put, 1u << 20));
        if (!WriteFile(in_write.get(), text.data() + put, chunk, &n, nullptr)) break;
        put += n;
      }
      in_write.reset();
    });
  }

  const int64_t deadline = now_ms() + std::max<int64_t>(spec.time_limit_ms, 0);
  // The program's end and both pipes' ends (a grandchild may hold a pipe open after the program).
  const HANDLE waits[3] = {process.get(), out_done.get(), err_done.get()};
  bool timed_out = false;
  DWORD waited = WAIT_OBJECT_0;
  while (true) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    waited = WaitForMultipleObjects(3, waits, TRUE, static_cast<DWORD>(std::min<int64_t>(left, 0x7fffffff)));
    if (waited == WAIT_TIMEOUT) {
      timed_out = true;
      break;
    }
    break;
  }
  if (timed_out || waited == WAIT_FAILED) TerminateJobObject(job.get(), 1);
  // With the job ended every writer of the pipes is gone, so the readers come to their end.
  out_reader.join();
  err_reader.join();
  // The writer ends too: a pipe whose reader is gone fails the write.
  if (writer.joinable()) writer.join();
  if (timed_out) return process_timed_out(program, spec.time_limit_ms);
  if (waited == WAIT_FAILED) return failed(GetLastError());
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return failed(GetLastError());
  outcome.exit_code = code;
  return outcome;
}

}  // namespace selk::base
