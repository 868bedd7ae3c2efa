// How the last judgement chain ended: the record the monitor status always carries under `judge`.
//
// JSON value (keys in bytewise order): {answered, at_ms, by, code, error, route}; `error` and `code`
// null when absent. Written directly as text the keys come in field order. Writing cannot fail.
// Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/codec.h"
#include "base/json.h"

namespace selk::vantle {

struct ChainOutcome {
  int64_t at_ms = 0;                 // when the outcome was recorded, Unix epoch milliseconds
  bool answered = false;             // a layer of the chain settled the check
  std::string by;                    // the layer or rule that settled it, or the word for a failed chain
  std::string route;                 // the path the chain took and its result, as a short text
  std::optional<std::string> error;  // what went wrong, as a sentence
  std::optional<std::string> code;   // the failing layer's short error word

  friend bool operator==(const ChainOutcome&, const ChainOutcome&) = default;
};

base::json::Value chain_outcome_to_value(const ChainOutcome& outcome);

constexpr auto json_record(base::json::Tag<ChainOutcome>) {
  using namespace base::json;
  return record<ChainOutcome>("ChainOutcome", defaulted("at_ms", &ChainOutcome::at_ms),
                              defaulted("answered", &ChainOutcome::answered),
                              defaulted("by", &ChainOutcome::by), defaulted("route", &ChainOutcome::route),
                              optional_null("error", &ChainOutcome::error),
                              optional_null("code", &ChainOutcome::code));
}

}  // namespace selk::vantle
