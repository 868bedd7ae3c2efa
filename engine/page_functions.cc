#include "engine/page_functions.h"

#include "engine/judge.h"
#include "engine/ledger.h"
#include "engine/pact.h"
#include "engine/serialization.h"

namespace selk::engine {
namespace {

class NoJudge final : public Judge {
 public:
  JudgeCapabilities capabilities() const override { return {"none", true}; }
  base::Result<Judgment> judge(const JudgeRequest&) override {
    return base::Error("the web preview has no judge");
  }
};

std::string_view problem_kind(ChainProblemKind kind) {
  switch (kind) {
    case ChainProblemKind::kSequenceBreak:
      return "sequence";
    case ChainProblemKind::kLinkBreak:
      return "previous_hash";
    case ChainProblemKind::kHashMismatch:
      return "hash";
  }
  return "hash";
}

}  // namespace

base::Result<std::string> compile_pact_text(std::string_view plain_json) {
  SELK_ASSIGN_OR_RETURN(PlainPact plain, json::from_text<PlainPact>(plain_json));
  SELK_ASSIGN_OR_RETURN(Pact pact, compile_pact(plain));
  return json::to_compact_text(pact);
}

base::Result<std::string> describe_pact_text(std::string_view pact_json) {
  SELK_ASSIGN_OR_RETURN(Pact pact, json::from_text<Pact>(pact_json));
  return describe_pact(pact);
}

base::Result<std::string> verify_ledger_text(std::string_view jsonl) {
  SELK_ASSIGN_OR_RETURN(std::vector<LedgerEntry> entries, read_jsonl(jsonl));
  const ChainVerification v = verify_chain(entries);
  json::Value problems = json::Value::array();
  for (const ChainProblem& p : v.problems) {
    json::Value row;
    row["index"] = static_cast<std::uint64_t>(p.index);
    row["seq"] = p.seq;
    row["kind"] = std::string(problem_kind(p.kind));
    problems.push_back(std::move(row));
  }
  return json::to_compact_text(problems);
}

base::Result<std::unique_ptr<PreviewEngine>> PreviewEngine::create(std::string_view pact_json) {
  SELK_ASSIGN_OR_RETURN(Pact pact, json::from_text<Pact>(pact_json));
  EngineConfig config;
  config.pact = std::move(pact);
  return std::unique_ptr<PreviewEngine>(
      new PreviewEngine(std::make_unique<Engine>(std::move(config), std::make_shared<NoJudge>())));
}

}  // namespace selk::engine
