// Lockdown as data: every change Lockdown makes to accounts and disks is a `LockdownPlan` first, an
// ordered list of reversible steps, each with the actions that make the change, the checks that
// prove it held and the actions that undo it. This header holds the model, the two generated
// secrets, the listing of a plan, the runner (which undoes every entered step in reverse on the
// first failure), the recording executor, and the texts and items an outcome becomes.
//
// Secrets never appear in a listing, a recorded line, an outcome text or an item: commands carry
// them only as standard-input lines (`InputLine` of a SecretKind), resolved by the executor at the
// moment a process starts, and shown everywhere else as their placeholders.
//
// Thread: plain values and pure functions; a plan runs on its caller's thread (which holds the
// guardian state lock), one process at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

enum class SecretKind : uint8_t { kPersonPassword, kVantlePassword, kNewVantlePassword, kRecoveryKey };

// "<your-password>", "<vantle-password>", "<new-vantle-password>", "<recovery-key>".
std::string_view secret_placeholder(SecretKind kind);

// The secret values handed to one run; absent ones fail the step that needs them.
struct PlanSecrets {
  std::optional<std::string> person_password;
  std::optional<std::string> vantle_password;
  std::optional<std::string> new_vantle_password;
  std::optional<std::string> recovery_key;

  const std::optional<std::string>& get(SecretKind kind) const;
};

// One line of standard input: literal text or a secret.
using InputLine = std::variant<std::string, SecretKind>;

struct PlanCommand {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::vector<InputLine>> stdin_lines;  // none: the null device

  friend bool operator==(const PlanCommand&, const PlanCommand&) = default;
};

enum class CheckKind : uint8_t { kMustSucceed, kOutputContains, kOutputLacks };

struct PlanCheck {
  CheckKind kind = CheckKind::kMustSucceed;
  PlanCommand command;
  std::string expected;

  friend bool operator==(const PlanCheck&, const PlanCheck&) = default;
};

struct RunAction {
  PlanCommand command;
  friend bool operator==(const RunAction&, const RunAction&) = default;
};
struct WriteSecretAction {
  std::string path;
  SecretKind secret = SecretKind::kVantlePassword;
  friend bool operator==(const WriteSecretAction&, const WriteSecretAction&) = default;
};
struct WriteFileAction {
  std::string path;
  std::string contents;
  friend bool operator==(const WriteFileAction&, const WriteFileAction&) = default;
};
struct CaptureAction {
  PlanCommand command;
  std::string path;
  friend bool operator==(const CaptureAction&, const CaptureAction&) = default;
};
struct RemoveAction {
  std::string path;
  friend bool operator==(const RemoveAction&, const RemoveAction&) = default;
};
struct RenameAction {
  std::string from;
  std::string to;
  friend bool operator==(const RenameAction&, const RenameAction&) = default;
};
using PlanAction =
    std::variant<RunAction, WriteSecretAction, WriteFileAction, CaptureAction, RemoveAction, RenameAction>;

struct PlanStep {
  std::string id;    // a dotted word, unique within its plan
  std::string text;  // what the step does, for people
  std::vector<PlanAction> script;
  std::vector<PlanCheck> verify;
  std::vector<PlanAction> undo;
};

enum class PlanKind : uint8_t { kLockdown, kBreakGlass, kRotate };

// "Lockdown", "BreakGlass", "Rotate".
std::string_view plan_kind_name(PlanKind kind);

struct LockdownPlan {
  std::string who;  // the person's account name; empty for the rotation and seal plans
  std::vector<PlanStep> steps;
  std::vector<SecretKind> secrets;
  PlanKind kind = PlanKind::kLockdown;
};

struct PlanFailure {
  std::string step;
  std::string error;
  friend bool operator==(const PlanFailure&, const PlanFailure&) = default;
};

struct PlanRun {
  std::vector<std::string> done;
  std::optional<PlanFailure> failure;
  std::vector<std::string> rolled_back;
  std::vector<PlanFailure> rollback_failures;
  bool ok = false;

  friend bool operator==(const PlanRun&, const PlanRun&) = default;
};

// What the runner needs from its surroundings.
class PlanExecutor {
 public:
  virtual ~PlanExecutor() = default;
  [[nodiscard]] virtual base::Status perform(const PlanAction& action, const PlanSecrets& secrets) = 0;
  virtual bool holds(const PlanCheck& check, const PlanSecrets& secrets) = 0;
};

// Records the shown form of every action and "verify: {check}" of every check, and lets all of
// them succeed: a recorded run is a plan's rehearsal, in the order a real run meets them.
class RecordingExecutor final : public PlanExecutor {
 public:
  base::Status perform(const PlanAction& action, const PlanSecrets& secrets) override;
  bool holds(const PlanCheck& check, const PlanSecrets& secrets) override;
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// 48 lower-case hexadecimal digits of 24 random bytes from the system's source; its failure.
base::Result<std::string> generate_vantle_password();
// 8 groups of 6 digits joined by "-": group i is the i-th little-endian 16-bit word of 16 random
// bytes times 11, so every group is a multiple of 11 below 720,896 (BitLocker's numerical form);
// the source's failure.
base::Result<std::string> generate_recovery_key();
// The key for the given 16 bytes (the rule above); for tests of the form.
std::string recovery_key_from_bytes(const uint8_t (&bytes)[16]);

// powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command {script}; standard
// input none when `stdin_lines` is empty.
PlanCommand powershell_command(std::string script, std::vector<InputLine> stdin_lines = {});

// A word as a listing shows it: as it is when made only of ASCII letters, digits and @%+,-./:=_,
// else between single quotes with each single quote written '\'' (also the empty word).
std::string show_word(std::string_view word);
std::string show_command(const PlanCommand& command);
std::string show_check(const PlanCheck& check);
std::string show_action(const PlanAction& action);

// The listing: "# {kind} plan (Windows) for {who}", the rollback line, then per step an empty line,
// "## {n}. {id} — {text}" and its "   $ ", "   verify: " and "   undo: " lines; every line ends
// with a line feed.
std::string plan_listing(const LockdownPlan& plan);

// Runs the steps in order; on the first failing action or check the failing step and every earlier
// one are undone, newest first, every undo action attempted whatever the others did.
PlanRun run_plan(const std::vector<PlanStep>& steps, PlanExecutor& executor, const PlanSecrets& secrets);

// "done: {ids}", or "failed at {id}: {error}; rolled back: {ids}" with "; ROLLBACK INCOMPLETE
// ({id}: {error}; ...) — check the accounts by hand" when an undo failed.
std::string plan_outcome_text(const PlanRun& run);

// The items of a run: each done step "lockdown.{id}" on; a failure "lockdown.{id}" failed with its
// error and "lockdown.rolled_back" off with the undone ids; each undo failure
// "lockdown.rollback.{id}" failed; last "lockdown.admin_transfer", on when the run is ok, else
// failed, with the outcome text.
std::vector<vantle::AppliedItem> plan_items(const PlanRun& run);
// The items as the `report` answer (version 0).
vantle::GuardianToApp plan_report(const PlanRun& run);

vantle::GuardianToApp lockdown_error_reply(std::string_view code, std::string_view message);

// `text` without any line whose trimmed start is "num:" (a recovery password BitLocker printed).
// Every text from a plan run passes through it before it is logged or becomes a detail.
std::string without_recovery_lines(std::string_view text);

}  // namespace selk::guardian
