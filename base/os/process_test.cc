#include "base/os/process.h"

#include <gtest/gtest.h>

namespace selk::base {
namespace {

TEST(WindowsCommandLineTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"a b\\"}, R"("C:\p q\x.exe" "a b\\")"},
      {{""}, R"("C:\p q\x.exe" "")"},
      {{"plain", "name=7", "C:\\dir\\"}, R"("C:\p q\x.exe" plain name=7 C:\dir\)"},
      {{"say \"hi\""}, R"("C:\p q\x.exe" "say \"hi\"")"},
      {{"a\\\\\"b c"}, R"("C:\p q\x.exe" "a\\\\\"b c")"},
      {{"tab\there", "line\nfeed", "v\vt"}, "\"C:\\p q\\x.exe\" \"tab\there\" \"line\nfeed\" \"v\vt\""},
      {{"back\\slash in", "x"}, R"("C:\p q\x.exe" "back\slash in" x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_command_line("C:\\p q\\x.exe", c.args), c.line);
}

TEST(ProcessTimedOutTest, NamesTheProgramAndTheWholeSeconds) {
  const Error e = process_timed_out("C:\\Windows\\System32\\icacls.exe", 600'000);
  EXPECT_EQ(e.message(), "C:\\Windows\\System32\\icacls.exe: did not finish within 600 s; stopped");
  EXPECT_TRUE(is_process_timed_out(e));
  EXPECT_EQ(process_timed_out("x", 300).message(), "x: did not finish within 1 s; stopped");
}

}  // namespace
}  // namespace selk::base
