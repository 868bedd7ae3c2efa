#include "guardian/common/platform/session_text_win.h"

#include <gtest/gtest.h>

#include "base/os/wide_win.h"

namespace selk::guardian {
namespace {

// This process's own session names the user it runs as: the text comes back whole, in UTF-8.
TEST(SessionTextTest, OwnSessionNamesThisUser) {
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  wchar_t name[256] = {};
  DWORD size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(session_text(session, WTSUserName), base::win::from_wide_lenient(name));
}

}  // namespace
}  // namespace selk::guardian
