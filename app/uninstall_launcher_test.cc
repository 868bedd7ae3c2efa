#include "app/uninstall_launcher.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/testing/fake_uninstall_launcher.h"
#include "base/files.h"
#include "base/path.h"

namespace selk::app {
namespace {

constexpr int64_t kNow = 1'700'000'000'000;
const std::vector<uint8_t> kSelk = {0x5e, 0x1c};
const std::vector<uint8_t> kOther = {0x0b, 0xad};

using testing::FakeLauncher;
using testing::FakeSigning;

const vantle::GateTicket kTicket{"uninstall", 1, 2, "password", "bWFj"};
constexpr char kTicketJson[] =
    R"({"action":"uninstall","issued_ms":1,"expires_ms":2,"method":"password","mac":"bWFj"})";

TEST(StartUninstallerTest, TheUninstallerBesideTheAppGetsTheTicketInAFreshPrivateFile) {
  FakeLauncher launcher;
  FakeSigning signing;
  ASSERT_TRUE(base::write_file_atomically(launcher.uninstaller(), "MZ").ok());
  // Two names already taken: neither is reused nor overwritten.
  ASSERT_TRUE(base::write_file_atomically(launcher.ticket_file(kNow), "planted").ok());
  ASSERT_TRUE(base::write_file_atomically(launcher.ticket_file(kNow + 1), "planted").ok());

  base::Result<UninstallerStart> started = start_uninstaller(launcher, signing, kTicket, kNow);
  ASSERT_TRUE(started.ok()) << started.error().message();
  EXPECT_EQ(*started, UninstallerStart::kStarted);
  ASSERT_EQ(launcher.opened.size(), 1u);
  EXPECT_EQ(launcher.opened[0].file, launcher.uninstaller());
  EXPECT_EQ(launcher.opened[0].parameters, "/TICKET=\"" + launcher.ticket_file(kNow + 2) + "\"");
  EXPECT_EQ(launcher.opened[0].folder, launcher.app_dir.path());
  EXPECT_EQ(launcher.opened[0].ticket_then, kTicketJson);
  EXPECT_EQ(base::read_file(launcher.ticket_file(kNow + 2)).value_or(""), kTicketJson)
      << "left for the uninstaller";
  EXPECT_EQ(base::read_file(launcher.ticket_file(kNow)).value_or(""), "planted");
  EXPECT_EQ(base::read_file(launcher.ticket_file(kNow + 1)).value_or(""), "planted");
}

TEST(StartUninstallerTest, RoadsAndRefusals) {
  struct Case {
    const char* name;
    std::function<void(FakeLauncher&, FakeSigning&)> arrange;
    base::Result<UninstallerStart> expected;
    bool shell_asked;
  };
  auto uninstaller_file = [](FakeLauncher& l) {
    ASSERT_TRUE(base::write_file_atomically(l.uninstaller(), "MZ").ok());
  };
  auto signed_app = [](FakeLauncher& l, FakeSigning& s) { s.files[*l.exe] = {0, kSelk}; };
  const std::string refused(kUninstallerNotSigned);
  const Case cases[] = {
      {"no uninstaller beside the app", [](FakeLauncher&, FakeSigning&) {}, UninstallerStart::kNoUninstaller,
       false},
      {"a folder of that name does not count",
       [](FakeLauncher& l, FakeSigning&) { ASSERT_TRUE(base::create_directories(l.uninstaller()).ok()); },
       UninstallerStart::kNoUninstaller, false},
      {"an app path without a folder",
       [](FakeLauncher& l, FakeSigning&) { l.exe = std::string("selk-app.exe"); },
       UninstallerStart::kNoUninstaller, false},
      {"the system cannot say where the app is",
       [](FakeLauncher& l, FakeSigning&) { l.exe = base::Error("The specified module could not be found."); },
       base::Error("The specified module could not be found."), false},
      {"the shell refuses",
       [&](FakeLauncher& l, FakeSigning&) {
         uninstaller_file(l);
         l.shell_answer = 2;
       },
       base::Error("Windows did not start Selk's uninstaller (code 2)"), true},
      {"the shell's 32 is a refusal too",
       [&](FakeLauncher& l, FakeSigning&) {
         uninstaller_file(l);
         l.shell_answer = 32;
       },
       base::Error("Windows did not start Selk's uninstaller (code 32)"), true},
      {"a signed app and an unsigned uninstaller",
       [&](FakeLauncher& l, FakeSigning& s) {
         uninstaller_file(l);
         signed_app(l, s);
       },
       base::Error(refused), false},
      {"a signed app and an uninstaller signed by someone else",
       [&](FakeLauncher& l, FakeSigning& s) {
         uninstaller_file(l);
         signed_app(l, s);
         s.files[l.uninstaller()] = {0, kOther};
       },
       base::Error(refused), false},
      {"Selk's signer on a signature that does not hold",
       [&](FakeLauncher& l, FakeSigning& s) {
         uninstaller_file(l);
         signed_app(l, s);
         s.files[l.uninstaller()] = {0x80096010, kSelk};
       },
       base::Error(refused), false},
      {"signed like the app",
       [&](FakeLauncher& l, FakeSigning& s) {
         uninstaller_file(l);
         signed_app(l, s);
         s.files[l.uninstaller()] = {0, kSelk};
       },
       UninstallerStart::kStarted, true},
      {"every name taken",
       [&](FakeLauncher& l, FakeSigning&) {
         uninstaller_file(l);
         for (int i = 0; i < 5; ++i)
           ASSERT_TRUE(base::write_file_atomically(l.ticket_file(kNow + i), "x").ok());
       },
       base::Error(""), false},
  };
  for (const Case& c : cases) {
    FakeLauncher launcher;
    FakeSigning signing;
    c.arrange(launcher, signing);
    base::Result<UninstallerStart> got = start_uninstaller(launcher, signing, kTicket, kNow);
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.name;
    if (got.ok()) {
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else if (c.expected.error().message().empty()) {
      EXPECT_EQ(got.error().code(), kFileExistsCode) << c.name << ": " << got.error().message();
      EXPECT_TRUE(got.error().message().starts_with(launcher.ticket_file(kNow + 4) + ": "))
          << got.error().message();
    } else {
      EXPECT_EQ(got.error().message(), c.expected.error().message()) << c.name;
    }
    EXPECT_EQ(launcher.opened.size(), c.shell_asked ? 1u : 0u) << c.name;
    // A ticket file stays only for an uninstaller that was started.
    const bool started = got.ok() && *got == UninstallerStart::kStarted;
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
      if (base::read_file(launcher.ticket_file(kNow + i)).value_or("") == kTicketJson)
        names.push_back("ticket");
    }
    EXPECT_EQ(names.size(), started ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace selk::app
