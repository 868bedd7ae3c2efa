#include <windows.h>

#include <gtest/gtest.h>

#include "base/os/service_query.h"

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
  EXPECT_NE(program_of_command_line(facts.command_line), "") << facts.command_line;
}

}  // namespace
}  // namespace selk::base
