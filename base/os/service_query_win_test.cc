#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/os/handle_win.h"
#include "base/os/service_query.h"
#include "base/os/wide_win.h"
#include "base/unicode.h"

namespace selk::base {
namespace {

// Plug and Play runs as LocalSystem on every Windows and in every booted Wine prefix: what a
// standard user learns of it is what the app learns of the guardian's service.
// A test beside this one that ends the shared prefix's server stops its services with it; the
// manager starts Plug and Play again when asked (bounded).
void ensure_running(const wchar_t* name) {
  win::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ASSERT_TRUE(manager.valid());
  win::ServiceHandle service(OpenServiceW(manager.get(), name, SERVICE_START | SERVICE_QUERY_STATUS));
  ASSERT_TRUE(service.valid());
  (void)StartServiceW(service.get(), 0, nullptr);
  for (int i = 0; i < 200; ++i) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  FAIL() << "the service did not start within 10 s";
}

TEST(ServiceQueryWin, ARunningLocalSystemServiceAsTheManagerTellsIt) {
  ensure_running(L"PlugPlay");
  Result<std::optional<ServiceFacts>> plug = query_service("PlugPlay");
  ASSERT_TRUE(plug.ok()) << plug.error().message();
  ASSERT_TRUE(plug->has_value());
  const ServiceFacts& facts = **plug;
  EXPECT_NE(facts.pid, 0u);
  EXPECT_NE(facts.pid, GetCurrentProcessId());
  EXPECT_EQ(facts.account, "LocalSystem");
  // The process the manager names runs the registered program (Wine lets anyone open it).
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, facts.pid);
  ASSERT_NE(process, nullptr);
  wchar_t image[1024];
  DWORD size = 1024;
  const BOOL named = QueryFullProcessImageNameW(process, 0, image, &size);
  CloseHandle(process);
  ASSERT_TRUE(named);
  const std::string program = program_of_command_line(facts.command_line);
  EXPECT_EQ(base::to_ascii_lower(win::from_wide_lenient(std::wstring_view(image, size))), base::to_ascii_lower(program));
}

}  // namespace
}  // namespace selk::base
