#include "base/os/service_query.h"

#include <gtest/gtest.h>

namespace selk::base {
namespace {

TEST(ServiceQuery, TheProgramOfARegisteredCommandLine) {
  struct Case {
    const char* line;
    const char* program;
  } cases[] = {
      {"\"C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe\" service",
       "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe"},
      {"\"C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe\"",
       "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe"},
      // Unquoted, Windows itself would try "C:\Program" first: the program is the first word.
      {"C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe service", "C:\\Program"},
      {"C:\\Windows\\system32\\plugplay.exe", "C:\\Windows\\system32\\plugplay.exe"},
      {"\"C:\\never closed", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(program_of_command_line(c.line), c.program) << c.line;
}

TEST(ServiceQuery, AServiceTheManagerDoesNotKnowIsNone) {
  Result<std::optional<ServiceFacts>> none = query_service("SelkNoSuchService");
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace selk::base
