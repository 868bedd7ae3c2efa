#include "guardian/common/lockdown/lockdown_plans.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace selk::guardian {
namespace {

// The files of a state folder at a fixed Windows path, whatever the platform the test runs on.
LockdownFiles files() {
  const std::string dir = "C:\\ProgramData\\Selk\\Guardian\\state\\";
  return LockdownFiles{dir + "vantle.key",
                       dir + "vantle.key.new",
                       dir + "lockdown.json",
                       dir + "bitlocker.key",
                       dir + "bitlocker.id",
                       dir + "bitlocker-escrowed.json",
                       dir + "bitlocker-sealed.json",
                       dir + "bitlocker-backup"};
}

Facts alice(bool bitlocker) {
  Facts facts;
  facts.human = "alice";
  facts.human_sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  facts.human_admin = true;
  facts.bitlocker_on = bitlocker;
  return facts;
}

// The listing against testdata/{name}; SELK_WRITE_GOLDEN=1 writes it instead.
void expect_golden(const std::string& listing, const std::string& name) {
  const std::string path = std::string(SELK_SOURCE_DIR) + "/guardian/common/lockdown/testdata/" + name;
  if (std::getenv("SELK_WRITE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << listing;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(listing, golden.str()) << name;
}

std::vector<std::string> step_ids(const LockdownPlan& plan) {
  std::vector<std::string> ids;
  for (const PlanStep& step : plan.steps) ids.push_back(step.id);
  return ids;
}

TEST(LockdownPlanTest, TheListingsOfTheFourPlans) {
  auto nine = lockdown_plan(alice(true), files());
  ASSERT_TRUE(nine.ok()) << nine.error().message();
  expect_golden(plan_listing(*nine), "apply-bitlocker.txt");
  EXPECT_EQ(nine->secrets, (std::vector<SecretKind>{SecretKind::kVantlePassword, SecretKind::kRecoveryKey}));

  auto seven = lockdown_plan(alice(false), files());
  ASSERT_TRUE(seven.ok());
  expect_golden(plan_listing(*seven), "apply.txt");
  EXPECT_EQ(step_ids(*seven),
            (std::vector<std::string>{"key.write", "vantle.create", "vantle.admin", "vantle.hide",
                                      "human.users", "human.demote", "final.audit"}));
  EXPECT_EQ(seven->secrets, std::vector<SecretKind>{SecretKind::kVantlePassword});

  const std::string rotation = plan_listing(rotation_plan(files()));
  EXPECT_TRUE(rotation.starts_with("# Rotate plan (Windows) for \n")) << rotation;
  expect_golden(rotation, "rotate.txt");

  auto glass = break_glass_plan(alice(false), files());
  ASSERT_TRUE(glass.ok());
  expect_golden(plan_listing(*glass), "break-glass.txt");
  expect_golden(plan_listing(bitlocker_seal_steps(files())), "seal.txt");
}

TEST(LockdownPlanTest, NoListingHoldsASecretOrThePersonsPassword) {
  for (const LockdownPlan& plan : {*lockdown_plan(alice(true), files()), rotation_plan(files()),
                                   *break_glass_plan(alice(true), files()), bitlocker_seal_steps(files())}) {
    const std::string listing = plan_listing(plan);
    EXPECT_EQ(listing.find("<your-password>"), std::string::npos);
    for (const PlanStep& step : plan.steps) {
      for (const PlanAction& action : step.script) {
        if (const auto* run = std::get_if<RunAction>(&action)) {
          // Secrets only ever travel on standard input.
          for (const std::string& arg : run->command.args) EXPECT_EQ(arg.find("<vantle"), std::string::npos);
        }
      }
    }
  }
}

TEST(LockdownPlanTest, RefusalsComeInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(Facts&)> change;
    std::string refusal;
  };
  const Case cases[] = {
      {"nobody signed in, and every other refusal too",
       [](Facts& f) {
         f.human.clear();
         f.human_admin = false;
         f.vantle_exists = true;
         f.other_admins = {"PC\\bob"};
       },
       "no signed-in person to transfer from"},
      {"no SID", [](Facts& f) { f.human_sid.clear(); }, "no signed-in person to transfer from"},
      {"a SID that could splice a script",
       [](Facts& f) { f.human_sid = "S-1-5-21'; Remove-Item C:\\ -Recurse; '"; },
       "the signed-in person's security identifier is not valid"},
      {"not an administrator", [](Facts& f) { f.human_admin = false; },
       "alice is not an administrator: nothing to transfer (Lockdown may already be on)"},
      {"the account exists", [](Facts& f) { f.vantle_exists = true; },
       "SelkVantle already exists: run break-glass first, or remove it"},
      {"other administrators",
       [](Facts& f) {
         f.other_admins = {"PC\\bob", "DOMAIN\\carol"};
       },
       "other enabled administrators exist (PC\\bob, DOMAIN\\carol): demote or disable them first"},
  };
  for (const Case& c : cases) {
    Facts facts = alice(true);
    c.change(facts);
    auto plan = lockdown_plan(facts, files());
    ASSERT_FALSE(plan.ok()) << c.name;
    EXPECT_EQ(plan.error().message(), c.refusal) << c.name;
  }
  Facts nobody = alice(false);
  nobody.human_sid.clear();
  EXPECT_EQ(break_glass_plan(nobody, files()).error().message(),
            "no signed-in person to give administrator rights back to");
  nobody.human_sid = "S-1-";
  EXPECT_EQ(break_glass_plan(nobody, files()).error().message(), std::string(kBadSidRefusal));
}

TEST(LockdownPlanTest, SidsAndLiterals) {
  struct SidCase {
    const char* sid;
    bool valid;
  };
  for (const SidCase& c :
       {SidCase{"S-1-5-32-544", true}, SidCase{"S-1-5", false}, SidCase{"S-1-5-18", true},
        SidCase{"S-1", false}, SidCase{"S-1-", false}, SidCase{"S-1-5-", false}, SidCase{"s-1-5-32", false},
        SidCase{"S-1-5-32-544 ", false}, SidCase{"S-1-5--3", false}, SidCase{"S-1-x", false}}) {
    EXPECT_EQ(is_valid_sid(c.sid), c.valid) << c.sid;
  }
  EXPECT_EQ(ps_literal("C:\\it's \u2018a\u2019 \u201ab\u201b"),
            "'C:\\it''s \u2018\u2018a\u2019\u2019 \u201a\u201ab\u201b\u201b'");
  LockdownFiles quoted = files();
  quoted.bitlocker_backup = "C:\\O'Neil\\bitlocker-backup";
  const LockdownPlan seal = bitlocker_seal_steps(quoted);
  const std::string& undo = std::get<RunAction>(seal.steps[1].undo[0]).command.args.back();
  EXPECT_NE(undo.find("Get-Content -LiteralPath 'C:\\O''Neil\\bitlocker-backup'"), std::string::npos) << undo;
}

// Answers each command by a rule over its script (the last argument), as a Windows PC would.
class FakeWindows final : public PlanExecutor {
 public:
  // The account's password, the files, the protectors (type 3 recovery passwords and type 2 startup
  // keys), whether the person is an administrator, whether the hidden account exists.
  std::optional<std::string> account_password;
  bool vantle_exists = true;
  bool person_admin = false;
  bool registry_delete_fails = false;
  bool tpm = true;
  std::map<std::string, std::string> files;
  std::vector<std::string> recovery_passwords;
  int startup_keys = 0;
  std::vector<std::string> log;

  base::Status perform(const PlanAction& action, const PlanSecrets& secrets) override {
    log.push_back(show_action(action));
    if (const auto* w = std::get_if<WriteSecretAction>(&action)) {
      files[w->path] = *secrets.get(w->secret);
      return base::ok_status();
    }
    if (const auto* w = std::get_if<WriteFileAction>(&action)) {
      files[w->path] = w->contents;
      return base::ok_status();
    }
    if (const auto* r = std::get_if<RemoveAction>(&action)) {
      files.erase(r->path);
      return base::ok_status();
    }
    if (const auto* r = std::get_if<RenameAction>(&action)) {
      if (!files.contains(r->from)) return base::Error(r->from + ": not found");
      files[r->to] = files[r->from];
      files.erase(r->from);
      return base::ok_status();
    }
    if (const auto* c = std::get_if<CaptureAction>(&action)) {
      auto out = run(c->command, secrets);
      if (!out.ok()) return out.error();
      files[c->path] = *out;
      return base::ok_status();
    }
    auto out = run(std::get<RunAction>(action).command, secrets);
    return out.ok() ? base::ok_status() : base::Status(out.error());
  }
  bool holds(const PlanCheck& check, const PlanSecrets& secrets) override {
    auto out = run(check.command, secrets);
    if (!out.ok()) return false;
    if (check.kind == CheckKind::kOutputContains) return out->find(check.expected) != std::string::npos;
    return true;
  }

 private:
  base::Result<std::string> run(const PlanCommand& command, const PlanSecrets& secrets) {
    const std::string& script = command.args.back();
    std::string input;
    if (command.stdin_lines && !command.stdin_lines->empty()) {
      const InputLine& line = command.stdin_lines->front();
      input = std::holds_alternative<SecretKind>(line) ? secrets.get(std::get<SecretKind>(line)).value_or("")
                                                       : std::get<std::string>(line);
    }
    auto has = [&](std::string_view s) { return script.find(s) != std::string::npos; };
    if (has("ValidateCredentials")) return std::string(account_password == input ? "valid:yes" : "valid:no");
    if (has("New-LocalUser")) {
      if (vantle_exists) return base::Error("powershell.exe exited exit code: 1");
      vantle_exists = true;
      account_password = input;
      return std::string();
    }
    if (has("Set-LocalUser")) {
      account_password = input;
      return std::string();
    }
    if (has("'vantle:present'")) return std::string(vantle_exists ? "vantle:present" : "vantle:gone");
    if (has("Remove-ItemProperty")) {
      if (registry_delete_fails) return base::Error("powershell.exe exited exit code: 1");
      return std::string();
    }
    if (has("Remove-LocalUser")) {
      if (has("if (Get-LocalUser") && !vantle_exists) return std::string();
      if (!vantle_exists) return base::Error("powershell.exe exited exit code: 1");
      vantle_exists = false;
      return std::string();
    }
    if (has("Remove-LocalGroupMember -SID S-1-5-32-544 -Member 'S-1")) {
      if (has("if (Get-LocalUser") && !vantle_exists) return std::string();
      person_admin = false;
      return std::string();
    }
    if (has("Add-LocalGroupMember -SID S-1-5-32-544 -Member 'S-1")) {
      person_admin = true;
      return std::string();
    }
    if (has("'admin:yes'")) return std::string(person_admin ? "admin:yes" : "admin:no");
    // BitLocker bodies, after the preamble.
    const std::string& mine = input;
    auto has_mine = [&] {
      return std::find(recovery_passwords.begin(), recovery_passwords.end(), mine) !=
             recovery_passwords.end();
    };
    if (has("'num:' + $n")) {
      std::string out;
      for (const std::string& n : recovery_passwords) {
        if (n != mine) out += "num:" + n + "\n";
      }
      return out;
    }
    if (has("'id:' + $id")) {
      if (!has_mine()) recovery_passwords.push_back(mine);
      return std::string("id:{SELK-KEY}");
    }
    if (has("'selk-key:yes'")) return std::string(has_mine() ? "selk-key:yes" : "selk-key:no");
    if (has("'removed'")) {
      std::erase(recovery_passwords, mine);
      return std::string("removed");
    }
    if (has("'sealed'")) {
      if (!tpm) return base::Error("powershell.exe exited exit code: 1");
      if (!has_mine()) return base::Error("powershell.exe exited exit code: 1");
      recovery_passwords = {mine};
      startup_keys = 0;
      return std::string("sealed");
    }
    if (has("'others:'")) {
      const size_t others = recovery_passwords.size() - (has_mine() ? 1 : 0) + startup_keys;
      return "others:" + std::to_string(others) + " selk-key:" + (has_mine() ? "True" : "False");
    }
    return std::string();
  }
};

TEST(LockdownPlanRunTest, AFailingDemotionPutsEverythingBackInOrder) {
  FakeWindows pc;
  pc.person_admin = true;
  pc.vantle_exists = false;
  // The person stays an administrator whatever the removal does: the check fails.
  auto plan = lockdown_plan(alice(true), files());
  ASSERT_TRUE(plan.ok());
  class Stubborn final : public PlanExecutor {
   public:
    explicit Stubborn(FakeWindows& pc) : pc_(pc) {}
    base::Status perform(const PlanAction& a, const PlanSecrets& s) override {
      base::Status st = pc_.perform(a, s);
      pc_.person_admin = true;
      return st;
    }
    bool holds(const PlanCheck& c, const PlanSecrets& s) override { return pc_.holds(c, s); }

   private:
    FakeWindows& pc_;
  } stubborn(pc);
  PlanSecrets secrets;
  secrets.vantle_password = "v-pass";
  secrets.recovery_key = "k";
  PlanRun run = run_plan(plan->steps, stubborn, secrets);
  EXPECT_FALSE(run.ok);
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure->step, "human.demote");
  EXPECT_EQ(run.rolled_back,
            (std::vector<std::string>{"human.demote", "human.users", "bitlocker.add", "bitlocker.key",
                                      "vantle.hide", "vantle.admin", "vantle.create", "key.write"}));
  EXPECT_TRUE(run.rollback_failures.empty());
  EXPECT_TRUE(pc.files.empty());
  EXPECT_FALSE(pc.vantle_exists);
  EXPECT_TRUE(pc.recovery_passwords.empty());
  EXPECT_TRUE(pc.person_admin);
}

TEST(LockdownPlanRunTest, ARefusedNewPasswordLeavesTheOldOneInTheFileAndOnTheAccount) {
  FakeWindows pc;
  pc.account_password = "old";
  pc.files[files().vantle_key] = "old";
  class Refusing final : public PlanExecutor {
   public:
    explicit Refusing(FakeWindows& pc) : pc_(pc) {}
    base::Status perform(const PlanAction& a, const PlanSecrets& s) override { return pc_.perform(a, s); }
    bool holds(const PlanCheck&, const PlanSecrets&) override { return false; }  // "valid:no"

   private:
    FakeWindows& pc_;
  } refusing(pc);
  PlanSecrets secrets;
  secrets.vantle_password = "old";
  secrets.new_vantle_password = "new";
  PlanRun run = run_plan(rotation_plan(files()).steps, refusing, secrets);
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure->step, "vantle.reset");
  EXPECT_TRUE(run.failure->error.starts_with("verification failed: ")) << run.failure->error;
  EXPECT_EQ(run.rolled_back, (std::vector<std::string>{"vantle.reset", "key.stage"}));
  EXPECT_EQ(pc.files, (std::map<std::string, std::string>{{files().vantle_key, "old"}}));
  EXPECT_EQ(pc.account_password, "old");

  PlanRun fine = run_plan(rotation_plan(files()).steps, pc, secrets);
  EXPECT_TRUE(fine.ok) << plan_outcome_text(fine);
  EXPECT_EQ(pc.files, (std::map<std::string, std::string>{{files().vantle_key, "new"}}));
  EXPECT_EQ(pc.account_password, "new");
}

TEST(LockdownPlanRunTest, TheSealBacksUpTheOthersAndLeavesOnlyTheHouseholdsKey) {
  FakeWindows pc;
  pc.recovery_passwords = {"other-1", "mine", "other-2"};
  pc.startup_keys = 1;
  PlanSecrets secrets;
  secrets.recovery_key = "mine";
  PlanRun run = run_plan(bitlocker_seal_steps(files()).steps, pc, secrets);
  EXPECT_TRUE(run.ok) << plan_outcome_text(run);
  EXPECT_EQ(pc.recovery_passwords, std::vector<std::string>{"mine"});
  EXPECT_EQ(pc.startup_keys, 0);
  EXPECT_EQ(pc.files,
            (std::map<std::string, std::string>{{files().bitlocker_sealed, "{\"sealed\":true}\n"}}));
  // The backup held the two others while the seal ran.
  const auto captured = std::find(pc.log.begin(), pc.log.end(), "(remove " + files().bitlocker_backup + ")");
  EXPECT_NE(captured, pc.log.end());

  FakeWindows no_tpm;
  no_tpm.tpm = false;
  no_tpm.recovery_passwords = {"other-1", "mine"};
  no_tpm.startup_keys = 1;
  PlanRun refused = run_plan(bitlocker_seal_steps(files()).steps, no_tpm, secrets);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->step, "bitlocker.seal");
  EXPECT_EQ(no_tpm.recovery_passwords.size(), 2u);
  EXPECT_EQ(no_tpm.startup_keys, 1);
  EXPECT_TRUE(no_tpm.files.empty());
}

TEST(LockdownPlanRunTest, BreakGlassNeverLeavesThePcWithoutAnAdministrator) {
  FakeWindows pc;
  pc.registry_delete_fails = true;
  pc.files[files().vantle_key] = "v";
  pc.files[files().marker] = "{}";
  auto plan = break_glass_plan(alice(false), files());
  ASSERT_TRUE(plan.ok());
  PlanRun first = run_plan(plan->steps, pc, {});
  ASSERT_TRUE(first.failure);
  EXPECT_EQ(first.failure->step, "vantle.delete");
  EXPECT_FALSE(pc.vantle_exists);
  EXPECT_TRUE(pc.person_admin);  // the undo of the promotion saw the account gone

  pc.registry_delete_fails = false;
  PlanRun retry = run_plan(plan->steps, pc, {});
  EXPECT_TRUE(retry.ok) << plan_outcome_text(retry);
  EXPECT_TRUE(pc.person_admin);
  EXPECT_TRUE(pc.files.empty());
}

}  // namespace
}  // namespace selk::guardian
