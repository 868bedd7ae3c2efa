// The records of a decision-model answer and of the token and cost figures of a model call, with
// the JSON forms the judge log and the monitor status write.
//
// JSON forms (values; as with every JSON value, keys in bytewise order):
//   Usage            {cached_tokens, cost_usd, input_tokens, output_tokens, reasoning_tokens}; every
//                    key always present, null when the figure is absent (a non-finite cost too)
//   DecisionAnswer   {choice, confidence, probabilities}; `probabilities` maps each choice name to
//                    its probability (a non-finite one written null), `confidence` null when absent
//                    or not finite
//   Decision         {action, breach, content, content_confidence, explanation, served_model,
//                    usage}; null for each absent optional, `usage` always the full object
// Writing cannot fail. Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/codec.h"
#include "base/json.h"

namespace selk::inference {

// Token and cost figures of one model call, as the provider reported them.
struct Usage {
  std::optional<uint64_t> input_tokens;
  std::optional<uint64_t> output_tokens;
  std::optional<uint64_t> cached_tokens;
  std::optional<uint64_t> reasoning_tokens;
  std::optional<double> cost_usd;

  friend bool operator==(const Usage&, const Usage&) = default;
};

// The answer to one choice question.
struct DecisionAnswer {
  std::string choice;
  std::map<std::string, double> probabilities;  // by choice name, in name order
  std::optional<double> confidence;

  friend bool operator==(const DecisionAnswer&, const DecisionAnswer&) = default;
};

// Everything read from one decision-model reply.
struct Decision {
  std::optional<DecisionAnswer> action;
  std::optional<double> breach;
  std::optional<std::string> content;
  std::optional<double> content_confidence;
  std::optional<std::string> explanation;
  std::optional<std::string> served_model;
  Usage usage;

  friend bool operator==(const Decision&, const Decision&) = default;
};

base::json::Value usage_to_value(const Usage& usage);
base::json::Value decision_answer_to_value(const DecisionAnswer& answer);
base::json::Value decision_to_value(const Decision& decision);

constexpr auto json_record(base::json::Tag<Usage>) {
  using namespace base::json;
  return record<Usage>("Usage", optional_null("input_tokens", &Usage::input_tokens),
                       optional_null("output_tokens", &Usage::output_tokens),
                       optional_null("cached_tokens", &Usage::cached_tokens),
                       optional_null("reasoning_tokens", &Usage::reasoning_tokens),
                       optional_null("cost_usd", &Usage::cost_usd));
}

constexpr auto json_record(base::json::Tag<DecisionAnswer>) {
  using namespace base::json;
  return record<DecisionAnswer>("DecisionAnswer", required("choice", &DecisionAnswer::choice),
                                defaulted("probabilities", &DecisionAnswer::probabilities),
                                optional_null("confidence", &DecisionAnswer::confidence));
}

constexpr auto json_record(base::json::Tag<Decision>) {
  using namespace base::json;
  return record<Decision>(
      "Decision", optional_null("action", &Decision::action), optional_null("breach", &Decision::breach),
      optional_null("content", &Decision::content),
      optional_null("content_confidence", &Decision::content_confidence),
      optional_null("explanation", &Decision::explanation),
      optional_null("served_model", &Decision::served_model), defaulted("usage", &Decision::usage));
}

}  // namespace selk::inference
