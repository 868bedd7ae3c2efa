#include <windows.h>

#include <gtest/gtest.h>

#include "base/os/service_query.h"
#include "base/os/wide_win.h"
#include "base/unicode.h"

namespace selk::base {
namespace {

// Plug and Play runs as LocalSystem on every Windows and in every booted Wine prefix: what a
// standard user learns of it is what the app learns of the guardian's service.
TEST(ServiceQueryWin, ARunningLocalSystemServiceAsTheManagerTellsIt) {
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
