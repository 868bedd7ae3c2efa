#include "inference/decision.h"

namespace selk::inference {

base::json::Value usage_to_value(const Usage& usage) { return base::json::to_value(usage); }

base::json::Value decision_answer_to_value(const DecisionAnswer& answer) {
  return base::json::to_value(answer);
}

base::json::Value decision_to_value(const Decision& decision) { return base::json::to_value(decision); }

}  // namespace selk::inference
