#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/os/handle_win.h"
#include "base/os/service_query.h"
#include "base/os/wide_win.h"
#include "base/unicode.h"

namespace selk::base {
namespace {

// Plug and Play runs as LocalSystem on every Windows and in every booted Wine prefix: what a
// standard user learns of it is what the app learns of the guardian's service.
struct Seen {
  ServiceFacts facts;
  std::wstring image;  // the program of the process the manager names
};

// A test beside this one that ends the shared prefix's server stops its services with it, even
// between two calls here; so the service is started when it is not running and the manager asked
// again until one answer names a process that runs (30 s at most).
std::optional<Seen> seen_running(const wchar_t* wide_name, std::string_view name) {
  win::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.valid()) return std::nullopt;
  win::ServiceHandle service(OpenServiceW(manager.get(), wide_name, SERVICE_START | SERVICE_QUERY_STATUS));
  if (!service.valid()) return std::nullopt;
  for (int i = 0; i < 600; ++i) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status) || status.dwCurrentState != SERVICE_RUNNING) {
      if (i % 40 == 0) (void)StartServiceW(service.get(), 0, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    Result<std::optional<ServiceFacts>> facts = query_service(name);
    if (facts.ok() && facts->has_value() && (*facts)->pid != 0) {
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (*facts)->pid);
      if (process != nullptr) {
        wchar_t image[1024];
        DWORD size = 1024;
        const BOOL named = QueryFullProcessImageNameW(process, 0, image, &size);
        CloseHandle(process);
        if (named) return Seen{**facts, std::wstring(image, size)};
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

TEST(ServiceQueryWin, ARunningLocalSystemServiceAsTheManagerTellsIt) {
  std::optional<Seen> seen = seen_running(L"PlugPlay", "PlugPlay");
  ASSERT_TRUE(seen.has_value()) << "no answer of the manager named a running Plug and Play within 30 s";
  const ServiceFacts& facts = seen->facts;
  EXPECT_NE(facts.pid, GetCurrentProcessId());
  EXPECT_EQ(facts.account, "LocalSystem");
  // The process the manager names runs the registered program (Wine lets anyone open it).
  const std::string program = program_of_command_line(facts.command_line);
  EXPECT_EQ(base::to_ascii_lower(win::from_wide_lenient(seen->image)), base::to_ascii_lower(program));
}

}  // namespace
}  // namespace selk::base
