// The decision step of the app's judge.
#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "inference/calls/decider_answer.h"
#include "inference/decision.h"
#include "vantle/judge/vantle_judge.h"

namespace selk::vantle {
namespace {

using engine::JudgeAction;
using inference::DoubtKind;

constexpr std::string_view kLocalUnavailable = "local_unavailable";

std::string_view doubt_word(DoubtKind doubt) {
  switch (doubt) {
    case DoubtKind::kUnsure:
      return "unsure";
    case DoubtKind::kWeak:
      return "weak";
    case DoubtKind::kUnread:
      break;
  }
  return "unread";
}

// "{prefix}{word}", built by appending: GCC 12's restrict check misreads "literal" + temporary.
std::string joined(std::string_view prefix, std::string_view word) {
  std::string out(prefix);
  out += word;
  return out;
}

// Records the failed outcome and gives the message as the step's error, carrying the code.
base::Error fail_chain(VantleJudge& judge, std::string message, std::optional<std::string_view> code) {
  std::optional<std::string> code_text;
  if (code) code_text = std::string(*code);
  record_chain_outcome(judge, false, "none", "error", message, code_text);
  return base::Error(code_text.value_or(""), std::move(message));
}

// A replayed or fresh language-model verdict for `request`, with `reason` as the hand-over text.
// A failure is returned without an outcome: the caller records the combined one.
base::Result<engine::Judgment> ask_llm_judge(VantleJudge& judge, const engine::JudgeRequest& request,
                                             const std::string& reason) {
  inference::JudgeRecords& records = judge.records();
  if (std::optional<inference::RecalledVerdict> replay =
          inference::recall_llm_verdict(judge.memory(), request)) {
    inference::JudgeLogEntry entry = records.new_entry("hold", "llm-hold", request, request.frames.size());
    entry = inference::log_entry_set_action(std::move(entry), replay->judgment);
    entry.outcome = "replayed";
    entry.trigger =
        replay->match == inference::VerdictMatch::kSameScreen ? "same screen" : "surface just cleared";
    records.push(std::move(entry));
    record_chain_outcome(judge, true, "hold", joined("llm:", reason));
    return replay->judgment;
  }
  LlmSecondOpinion& llm = *judge.llm();
  engine::JudgeRequest handed = request;  // the frames are shared, not copied
  handed.fast_reading = reason;
  records.set_llm_status_text(reason);
  base::Result<engine::Judgment> verdict = llm.judge(handed);
  if (!verdict.ok()) {
    records.record_model_call("llm", llm.label(), verdict.error().message());
    return verdict.error();
  }
  inference::remember_llm_verdict(judge.memory(), request, *verdict);
  records.record_model_call("llm", llm.label(), std::nullopt);
  record_chain_outcome(judge, true, "llm", joined("llm:", reason));
  return verdict;
}

// The combined failure of a doubting decider and the language-model judge.
base::Error llm_failed_after_doubt(VantleJudge& judge, DoubtKind doubt, const base::Error& error) {
  return fail_chain(
      judge,
      "the LLM failed after the decider was " + std::string(doubt_word(doubt)) + ": " + error.message(),
      std::nullopt);
}

inference::DeciderLogEntry decider_exchange(VantleJudge& judge, const std::string& label,
                                            const engine::JudgeRequest& request,
                                            const inference::DeciderOutcome& outcome,
                                            const std::string& decision) {
  inference::DeciderLogEntry entry;
  entry.at_ms = base::clamp_epoch_ms(judge.clock().now_ms());
  entry.judge = label;
  if (outcome.decision.action) {
    entry.choice = outcome.decision.action->choice;
    entry.probabilities = outcome.decision.action->probabilities;
  }
  entry.breach = outcome.decision.breach;
  entry.content = outcome.decision.content;
  entry.explanation = outcome.decision.explanation;
  entry.decision = decision;
  entry.latency_ms = outcome.latency_ms;
  entry.screen_chars = request.a11y_summary ? base::char_count(*request.a11y_summary) : 0;
  entry.images = outcome.images;
  return entry;
}

base::Result<engine::Judgment> decider_decide(VantleJudge& judge, const engine::JudgeRequest& request) {
  inference::DeciderClient& client = *judge.decider();
  inference::JudgeRecords& records = judge.records();
  const std::string label = inference::decider_model_label(client.config());
  const int64_t started = judge.clock().monotonic_ms();
  base::Result<inference::DeciderOutcome> answer =
      inference::decide(client, request, judge.none_threshold(), judge.act_threshold());
  inference::JudgeLogEntry entry = records.new_entry("decide", label, request, request.frames.size());
  const int64_t took = judge.clock().monotonic_ms() - started;
  entry.latency_ms = took < 0 ? 0 : static_cast<uint64_t>(took);

  if (!answer.ok()) {
    const std::string& text = inference::decider_error_text(answer.error());
    const std::string code = answer.error().code();
    records.push(inference::log_entry_set_error(std::move(entry), text));
    records.record_model_call("decide", label, text);
    std::optional<std::string_view> code_word;
    if (!code.empty()) code_word = code;
    if (!judge.llm()) return fail_chain(judge, text, code_word);
    base::Result<engine::Judgment> second =
        ask_llm_judge(judge, request, "the decision model could not answer (" + code + ")");
    if (second.ok()) return second;
    return fail_chain(judge, text + "; the LLM failed too: " + second.error().message(), code_word);
  }

  const inference::DeciderOutcome& outcome = *answer;
  const auto* action = std::get_if<JudgeAction>(&outcome.verdict.outcome);
  const auto* doubt = std::get_if<DoubtKind>(&outcome.verdict.outcome);
  const std::string decision =
      action ? joined("act:", engine::label(*action)) : joined("llm:", doubt_word(*doubt));
  if (doubt) {
    entry.outcome = "escalate";
    if (judge.llm()) entry.next = "llm";
  } else {
    entry = inference::log_entry_set_action(std::move(entry), *outcome.judgment);
  }
  entry.detail = base::json::Object{{"answers", inference::decision_to_value(outcome.decision)},
                                    {"images", outcome.images}};
  records.store_last_decider_call(decider_exchange(judge, label, request, outcome, decision));
  records.push(std::move(entry));

  if (action) {
    records.record_model_call("decide", label, std::nullopt);
    record_chain_outcome(judge, true, "decider", decision);
    return *outcome.judgment;
  }
  const std::string reading = inference::decider_reading(outcome.decision, *doubt);
  if (judge.llm()) {
    base::Result<engine::Judgment> second = ask_llm_judge(judge, request, reading);
    if (second.ok()) return second;
    return llm_failed_after_doubt(judge, *doubt, second.error());
  }
  if (*doubt == DoubtKind::kUnread) return fail_chain(judge, reading, inference::kDeciderMalformed);
  record_chain_outcome(judge, true, "quiet", joined("quiet:", doubt_word(*doubt)));
  return engine::Judgment{JudgeAction::kNone, "",
                          inference::decision_message(request, outcome.decision, JudgeAction::kNone)};
}

}  // namespace

base::Result<RoutedJudgment> on_device_decide(OnDeviceJudge& judge, const engine::JudgeRequest& request) {
  if (!judge.worker) {
    SELK_ASSIGN_OR_RETURN(engine::Judgment image, local_image_check(*judge.classifier, request.frames));
    return RoutedJudgment{std::move(image), "image"};
  }
  const std::optional<engine::ChangeFlags>& changes = request.change_flags;
  const bool look = !changes || changes->focus_changed || changes->pixels_changed;
  const bool text_is_new = !changes || changes->focus_changed || changes->text_changed || changes->typed;
  engine::Judgment image;
  if (look) {
    SELK_ASSIGN_OR_RETURN(image, local_image_check(*judge.classifier, request.frames));
    if (image.action == JudgeAction::kCover) {
      // The screen is covered whatever the text says; an answer about the old text must not follow.
      nuvel_worker_reset(*judge.worker);
      return RoutedJudgment{std::move(image), "image"};
    }
  }
  SELK_ASSIGN_OR_RETURN(std::optional<engine::Judgment> text,
                        nuvel_worker_submit_and_take(*judge.worker, request, text_is_new));
  if (!text)
    return RoutedJudgment{look ? std::move(image) : engine::Judgment{}, look ? "image" : "checking text"};
  const bool text_wins = judge_action_rank(text->action) >= judge_action_rank(image.action);
  return RoutedJudgment{text_wins ? std::move(*text) : std::move(image), look ? "image + text" : "text"};
}

base::Result<engine::Judgment> judge_decide(VantleJudge& judge, const engine::JudgeRequest& request) {
  switch (judge.kind()) {
    case JudgeKind::kUnavailable:
      return fail_chain(judge, judge.unavailable_text(), kLocalUnavailable);
    case JudgeKind::kOnDevice: {
      base::Result<RoutedJudgment> routed = on_device_decide(*judge.on_device(), request);
      if (!routed.ok()) return fail_chain(judge, routed.error().message(), kLocalUnavailable);
      record_chain_outcome(judge, true, "local", routed->route);
      return std::move(routed->judgment);
    }
    case JudgeKind::kDecider:
      break;
  }
  if (judge.decider()) return decider_decide(judge, request);
  if (judge.llm()) {
    base::Result<engine::Judgment> second = ask_llm_judge(judge, request, "no decision model is configured");
    if (second.ok()) return second;
    return fail_chain(judge, second.error().message(), std::nullopt);
  }
  const std::string& why = judge.decider_unavailable();
  return fail_chain(judge, why.empty() ? std::string(kNoJudgeConfigured) : why,
                    inference::kDeciderUnconfigured);
}

}  // namespace selk::vantle
