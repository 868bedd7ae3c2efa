#include "vantle/records/chain_outcome.h"

namespace selk::vantle {

base::json::Value chain_outcome_to_value(const ChainOutcome& outcome) {
  return base::json::to_value(outcome);
}

}  // namespace selk::vantle
