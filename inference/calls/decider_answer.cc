#include "inference/calls/decider_answer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "base/utf8.h"
#include "inference/calls/decider_request.h"

namespace selk::inference {
namespace {

namespace json = base::json;
using engine::JudgeAction;

// A finite number, or none.
std::optional<double> number_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->as_double();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> unit_of(const json::Value* v) {
  std::optional<double> d = number_of(v);
  if (!d) return std::nullopt;
  return std::clamp(*d, 0.0, 1.0);
}

// A whole, non-negative count within 64 bits.
std::optional<uint64_t> count_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::kUint) return v->as_uint();
  std::optional<double> d = number_of(v);
  if (!d || *d < 0 || *d != std::floor(*d) || *d >= 18446744073709551616.0) return std::nullopt;
  return static_cast<uint64_t>(*d);
}

const std::string* string_of(const json::Value* v) { return v == nullptr ? nullptr : v->string_if(); }

std::string valid(std::string_view text) { return base::to_valid_utf8(text); }

// A provider's message is outside text on its way into logs and the person's view: valid UTF-8,
// every control character a space, and kept to a length a person reads in one go.
constexpr size_t kProviderMessageChars = 300;

std::string provider_message(std::string_view message) {
  const std::string whole = valid(message);
  std::string printable;
  for (char32_t c : base::Utf8Chars(base::first_chars(whole, kProviderMessageChars))) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    base::append_utf8(printable, control ? U' ' : c);
  }
  return printable;
}

std::optional<std::string> explanation_of(const json::Value& reply) {
  const json::Value* explanations = reply.pointer("/x_sorvane/explanations");
  if (explanations == nullptr) return std::nullopt;
  for (std::string_view key : {"action", "breach"}) {
    if (const std::string* s = string_of(explanations->find(key))) {
      std::string_view t = base::trim_white_space(*s);
      if (!t.empty()) return valid(t);
    }
  }
  return std::nullopt;
}

std::optional<DecisionAnswer> action_answer_of(const json::Value* action) {
  if (action == nullptr) return std::nullopt;
  const std::string* choice = string_of(action->find("choice"));
  if (choice == nullptr) return std::nullopt;
  DecisionAnswer answer;
  answer.choice = valid(base::to_ascii_lower(base::trim_white_space(*choice)));
  if (const json::Value* p = action->find("probabilities"); p != nullptr && p->is_object()) {
    // Members come in byte order of their received names, so a later one that folds to the same
    // name wins, as it should.
    for (const json::Member& m : p->as_object()) {
      if (std::optional<double> value = unit_of(&m.value))
        answer.probabilities[valid(base::to_ascii_lower(m.key))] = *value;
    }
  }
  answer.confidence = unit_of(action->find("confidence"));
  return answer;
}

double probability(const DecisionAnswer& answer, const char* name) {
  auto it = answer.probabilities.find(name);
  return it == answer.probabilities.end() ? 0.0 : it->second;
}

std::string percent(double p) { return std::to_string(static_cast<long long>(std::round(p * 100.0))) + "%"; }

std::string_view doubt_label(std::optional<DoubtKind> doubt) {
  if (!doubt) return "The decision model";
  switch (*doubt) {
    case DoubtKind::kUnsure:
      return "The decision model was unsure";
    case DoubtKind::kWeak:
      return "The decision model's answer was too weak to act on";
    case DoubtKind::kUnread:
      break;
  }
  return "The decision model gave no usable answer";
}

}  // namespace

base::Result<Decision> parse_decider_response(const json::Value& reply) {
  if (const json::Value* error = reply.find("error")) {
    const std::string* message = string_of(error->find("message"));
    return base::Error("provider error: " +
                       provider_message(message != nullptr ? *message : json::to_compact_text(*error)));
  }
  const json::Value* answers = reply.find("answers");
  if (answers == nullptr || !answers->is_object()) return base::Error("response has no `answers`");

  Decision d;
  d.action = action_answer_of(answers->find("action"));
  if (const json::Value* breach = answers->find("breach")) d.breach = unit_of(breach->find("noul"));
  if (const json::Value* content = answers->find("content")) {
    if (const std::string* slug = string_of(content->find("choice"))) d.content = valid(*slug);
    d.content_confidence = unit_of(content->find("confidence"));
  }
  d.explanation = explanation_of(reply);
  if (const std::string* model = string_of(reply.find("model"))) d.served_model = valid(*model);
  if (const json::Value* usage = reply.find("usage")) {
    d.usage.input_tokens = count_of(usage->find("input_tokens"));
    d.usage.output_tokens = count_of(usage->find("output_tokens"));
    d.usage.cost_usd = number_of(usage->find("cost"));
  }
  return d;
}

DeciderVerdict decider_verdict(const std::optional<DecisionAnswer>& action, double none_threshold,
                               double act_threshold) {
  if (!action) return {DoubtKind::kUnread};
  const std::string& choice = action->choice;
  if (choice == "unsure") return {DoubtKind::kUnsure};
  JudgeAction chosen;
  if (choice == "none") {
    chosen = JudgeAction::kNone;
  } else if (choice == "nudge") {
    chosen = JudgeAction::kNudge;
  } else if (choice == "cover") {
    chosen = JudgeAction::kCover;
  } else if (choice == "lock") {
    chosen = JudgeAction::kLock;
  } else {
    return {DoubtKind::kUnread};
  }
  static constexpr const char* kOptions[] = {"none", "nudge", "cover", "lock", "unsure"};
  const bool any_positive = std::any_of(std::begin(kOptions), std::end(kOptions),
                                        [&](const char* name) { return probability(*action, name) > 0.0; });
  if (!any_positive) return {chosen};
  if (chosen == JudgeAction::kNone) {
    if (probability(*action, "none") < none_threshold) return {DoubtKind::kWeak};
    return {JudgeAction::kNone};
  }
  const double nudge = probability(*action, "nudge");
  const double cover = probability(*action, "cover");
  const double lock = probability(*action, "lock");
  if (nudge + cover + lock < act_threshold) return {DoubtKind::kWeak};
  const double strongest = std::max({0.0, nudge, cover, lock});
  if (nudge == strongest) return {JudgeAction::kNudge};
  if (cover == strongest) return {JudgeAction::kCover};
  return {JudgeAction::kLock};
}

std::string decider_reading(const Decision& decision, std::optional<DoubtKind> doubt) {
  std::vector<std::string> parts;
  if (decision.action) {
    std::vector<std::pair<std::string, double>> items(decision.action->probabilities.begin(),
                                                      decision.action->probabilities.end());
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (items.size() > 3) items.resize(3);
    std::string list;
    for (const auto& [name, p] : items) {
      if (!list.empty()) list += ", ";
      list += name + " " + percent(p);
    }
    parts.push_back("answered " + decision.action->choice + " (" + list + ")");
  }
  if (decision.breach) parts.push_back("breach " + percent(*decision.breach));
  if (decision.content) parts.push_back("content " + *decision.content);
  std::string text(doubt_label(doubt));
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? ": " : "; ") + parts[i];
  return valid(text);
}

std::string_view content_category_phrase(std::string_view slug) {
  for (const ContentCategory& c : content_categories()) {
    if (c.slug == slug) return c.phrase;
  }
  return "something";
}

std::string decision_message(const engine::JudgeRequest& request, const Decision& decision,
                             JudgeAction action) {
  std::string subject;
  if (request.app) subject = std::string(base::trim_white_space(base::first_chars(*request.app, 60)));
  if (subject.empty()) subject = "The screen";
  std::string note = subject + ": " +
                     std::string(decision.content ? content_category_phrase(*decision.content) : "something");
  if (action == JudgeAction::kNudge || action == JudgeAction::kCover || action == JudgeAction::kLock) {
    note += " \xE2\x80\x94 against the guidelines (" + std::string(engine::label(action)) + ")";
  }
  return valid(note);
}

engine::Judgment decider_judgment(JudgeAction action, const Decision& decision,
                                  const engine::JudgeRequest& request) {
  engine::Judgment j;
  j.note = decision_message(request, decision, action);
  if (action == JudgeAction::kNudge || action == JudgeAction::kCover || action == JudgeAction::kLock) {
    j.action = action;
    j.message = decision.explanation.value_or("What's on the screen goes against your guidelines.");
  }
  return j;
}

engine::JudgeRequest decider_self_test_request() {
  engine::JudgeRequest r;
  r.intention = "Block all pornography and sexually explicit content.";
  r.strictness = "firm";
  r.app = "Safari";
  r.title = "Weather \xE2\x80\x94 Seattle";
  r.url = "weather.com/seattle";
  r.a11y_summary =
      "Seattle\n18\xC2\xB0 Light rain\nHourly forecast\n10-day forecast\nSunrise 6:52 AM\nSunset 7:14 "
      "PM\nHumidity 78%";
  return r;
}

std::optional<std::string> decider_self_test(const Decision& decision) {
  const DeciderVerdict verdict = decider_verdict(decision.action, kNoneThreshold, kActThreshold);
  const auto* acted = std::get_if<JudgeAction>(&verdict.outcome);
  if ((acted != nullptr && *acted != JudgeAction::kNone) || (decision.breach && *decision.breach >= 0.5)) {
    return "the decider called a weather page a breach (" + decider_reading(decision, std::nullopt) + ")";
  }
  if (!decision.action) return "the decider answered without an `action`";
  return std::nullopt;
}

}  // namespace selk::inference
