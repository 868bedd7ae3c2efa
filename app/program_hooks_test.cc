#include "app/program_hooks.h"

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "app/testing/shell_fixture.h"

namespace selk::app {
namespace {

using testing::ShellFixture;

// The programs' command bodies reach the process's own shell: a saved setting redraws its tray.
TEST(ProgramHooksTest, ASavedSettingRedrawsTheShellsTray) {
  ShellFixture f;
  f.attach_tray();
  StartupHooks hooks = program_startup_hooks();
  hooks.shell->vantle = f.shell->vantle;
  hooks.shell->tray = f.shell->tray;
  hooks.shell->utc_offset = f.shell->utc_offset;
  f.mark_stale();

  CommandCall call;
  call.name = "vantle_config_set";
  call.id = *match_command(call.name);
  call.args = {ArgValue(base::json::Value(base::json::Object{{"intention", "Write the report."}}))};
  call.app = f.app;
  ASSERT_TRUE(hooks.bodies[call.id](call).ok());
  EXPECT_TRUE(f.refreshed());
  EXPECT_EQ(f.item("status").text, "Setup not finished");
}

}  // namespace
}  // namespace selk::app
