// The guardian's command runner on Windows: bare names start the system's own tools.
#include <gtest/gtest.h>

#include <string>

#include "guardian/common/lockdown/lockdown_executor.h"

namespace selk::guardian {
namespace {

class PlainProtection final : public base::DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plain) const override { return std::string(plain); }
  base::Result<std::string> unprotect(std::string_view sealed) const override { return std::string(sealed); }
};

TEST(CommandRunnerWinTest, ABareNameStartsTheSystemsToolWithTheSecretOnStandardInput) {
  PlainProtection protection;
  SystemExecutor executor(build_command_runner(), protection);
  PlanSecrets secrets;
  secrets.vantle_password = "pw-SECRET";
  const PlanCommand command{"cmd.exe",
                            {"/v:on", "/c", "set /p v=&echo got:!v!"},
                            std::vector<InputLine>{SecretKind::kVantlePassword}};
  base::Result<std::string> ran = executor.run_command(command, secrets);
  ASSERT_TRUE(ran.ok()) << ran.error().message();
  EXPECT_EQ(*ran, "got:pw-SECRET\r\n");

  base::Result<std::string> missing = executor.run_command({"no-such-tool.exe", {}, std::nullopt}, secrets);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message().starts_with("no-such-tool.exe: ")) << missing.error().message();
}

}  // namespace
}  // namespace selk::guardian
