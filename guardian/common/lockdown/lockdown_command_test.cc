#include "guardian/common/lockdown/lockdown_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/lockdown/lockdown_facts.h"

namespace selk::guardian {
namespace {

using vantle::Applied;

struct Command {
  base::testing::TempDir dir;
  std::string facts_file = dir.file("facts.json");
  std::vector<std::string> asked;
  base::Result<vantle::ProtectionReport> answer = vantle::ProtectionReport{};
  std::string out;

  Command() {
    // Only some keys: the others take their empty values.
    EXPECT_TRUE(base::write_file_atomically(
                    facts_file, R"({"human":"alice","human_sid":"S-1-5-21-4-1001","human_admin":true})")
                    .ok());
  }
  base::Status run(std::vector<std::string> words) {
    std::ostringstream stream;
    base::Status status =
        lockdown_command(parse_cli_args("lockdown", words), stream,
                         [this](const std::string& step, const std::optional<vantle::GateTicket>& ticket) {
                           asked.push_back(step + (ticket ? " with " + ticket->action : ""));
                           return answer;
                         });
    out = stream.str();
    return status;
  }
};

TEST(LockdownCommandTest, PreviewsListAndRehearseWithoutTheService) {
  for (std::vector<std::string> words : {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"},
                                         std::vector<std::string>{"apply", "--dry-run"}}) {
    Command c;
    words.insert(words.end(), {"--facts", c.facts_file});
    ASSERT_TRUE(c.run(words).ok());
    EXPECT_TRUE(c.out.starts_with("# Lockdown plan (Windows) for alice\n")) << c.out;
    EXPECT_NE(
        c.out.find("\n\n# dry run, in order (done: key.write, vantle.create, vantle.admin, vantle.hide, "
                   "human.users, human.demote, final.audit):\n  (write <vantle-password> to "),
        std::string::npos)
        << c.out;
    EXPECT_TRUE(c.asked.empty());
  }
  Command glass;
  ASSERT_TRUE(glass.run({"break-glass", "--dry-run", "--facts", glass.facts_file}).ok());
  EXPECT_TRUE(glass.out.starts_with("# BreakGlass plan (Windows) for alice\n"));
  EXPECT_TRUE(glass.asked.empty());

  Command audit;
  ASSERT_TRUE(audit.run({"audit", "--dry-run", "--facts", audit.facts_file}).ok());
  EXPECT_TRUE(audit.out.starts_with("check vantle password works: powershell.exe "));
  EXPECT_NE(audit.out.find("\ncheck the person is a standard user: "), std::string::npos);
}

TEST(LockdownCommandTest, FailuresSayWhy) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"break_glass"}, "not a lockdown step: break_glass"},
      {{"status"}, "not a lockdown step: status"},
      {{"rotate"}, "the guardian rotates the vantle password itself at every boot"},
      {{"break-glass"}, "this needs --ticket (from the access gate in Selk Vantle)"},
      {{"status", "--dry-run", "--facts", "FACTS"}, "not a lockdown step: status"},
      {{"--facts", "/no/such/facts.json"}, "/no/such/facts.json: "},
  };
  for (const Case& c : cases) {
    Command cmd;
    std::vector<std::string> words = c.words;
    for (std::string& w : words) {
      if (w == "FACTS") w = cmd.facts_file;
    }
    base::Status status = cmd.run(words);
    ASSERT_FALSE(status.ok()) << c.error;
    EXPECT_TRUE(status.error().message().starts_with(c.error)) << status.error().message();
    EXPECT_TRUE(cmd.asked.empty());
  }
  Command refused;
  ASSERT_TRUE(
      base::write_file_atomically(refused.facts_file, R"({"human":"alice","human_sid":"S-1-5-21-4-1001"})")
          .ok());
  EXPECT_EQ(refused.run({"--facts", refused.facts_file}).error().message(),
            "refused: alice is not an administrator: nothing to transfer (Lockdown may already be on)");
}

TEST(LockdownCommandTest, WithoutAFactsFileThePreviewCollectsTheFacts) {
  // Here nobody can be at a Windows console, or no PowerShell answers: the collection's own error.
  base::Result<Facts> collected = collect_lockdown_facts();
  ASSERT_FALSE(collected.ok());
  Command cmd;
  base::Status status = cmd.run({"rotate", "--dry-run"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), collected.error().message());
  EXPECT_TRUE(cmd.asked.empty());
  EXPECT_EQ(cmd.out, "");
}

TEST(LockdownCommandTest, TheServicesReportPrintsOneLinePerItem) {
  Command c;
  c.answer = vantle::ProtectionReport{0,
                                      {{"lockdown.key.write", Applied::kOn, ""},
                                       {"lockdown.ready", Applied::kUnsupported, "nobody"},
                                       {"lockdown.x", Applied::kNeedsSetup, ""}}};
  ASSERT_TRUE(c.run({"apply"}).ok());
  EXPECT_EQ(c.out, "ok   lockdown.key.write\nok   lockdown.ready \u2014 nobody\nok   lockdown.x\n");
  EXPECT_EQ(c.asked, std::vector<std::string>{"apply"});

  Command failed;
  failed.answer = vantle::ProtectionReport{0, {{"lockdown.admin_transfer", Applied::kFailed, "failed at x"}}};
  EXPECT_EQ(failed.run({"audit"}).error().message(), "lockdown did not complete");
  EXPECT_EQ(failed.out, "FAIL lockdown.admin_transfer \u2014 failed at x\n");

  Command empty;
  ASSERT_TRUE(empty.run({"audit"}).ok());
  EXPECT_EQ(empty.out, "");

  Command glass;
  const std::string ticket = glass.dir.file("ticket.json");
  ASSERT_TRUE(base::write_file_atomically(ticket, R"(["break_glass", 1, 2, "m", "x"])").ok());
  ASSERT_TRUE(glass.run({"break-glass", "--ticket", ticket}).ok());
  EXPECT_EQ(glass.asked, std::vector<std::string>{"break_glass with break_glass"});

  Command unreachable;
  unreachable.answer = base::Error("the guardian is not running");
  EXPECT_EQ(unreachable.run({"apply"}).error().message(), "the guardian is not running");
}

}  // namespace
}  // namespace selk::guardian
