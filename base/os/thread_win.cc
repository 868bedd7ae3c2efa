#include <windows.h>
#include <process.h>

#include <utility>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/thread.h"
#include "base/os/wide_win.h"

namespace selk::base {

struct Thread::Handle {
  win::UniqueHandle thread;
};

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

unsigned __stdcall trampoline(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name);
  start->body();
  return 0;
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607; looked up so that older systems (and Wine
  // builds without it) simply leave the thread unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set == nullptr) return;
  const std::optional<std::wstring> wide = win::to_wide(name);
  if (wide) (void)set(GetCurrentThread(), wide->c_str());
}

void Thread::join() {
  if (handle_ == nullptr) return;
  WaitForSingleObject(handle_->thread.get(), INFINITE);
  delete std::exchange(handle_, nullptr);
}

void Thread::detach() { delete std::exchange(handle_, nullptr); }

Result<Thread> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  // _beginthreadex, not CreateThread, so that the C runtime's per-thread state is set up.
  const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), trampoline, start.get(),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == 0) return Error(os_error_text(static_cast<int>(GetLastError())));
  start.release();
  Thread out;
  out.handle_ = new Thread::Handle{win::UniqueHandle(reinterpret_cast<HANDLE>(h))};
  return out;
}

}  // namespace selk::base
