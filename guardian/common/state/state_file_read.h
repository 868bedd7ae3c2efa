// What reading one JSON state file at start-up gave (read_state_file, state_file.h). Apart from the
// reader so that a record's header can name its read result without the file layer.
#pragma once

#include <string>

namespace selk::guardian {

// What reading one JSON state file at start-up gave.
enum class StateFileOutcome { kAbsent, kRead, kUnreadable };

template <typename T>
struct StateFileRead {
  StateFileOutcome outcome = StateFileOutcome::kAbsent;
  T value{};                 // the record when kRead, else its defaults
  std::string error;         // why, when kUnreadable
  bool undecodable = false;  // kUnreadable because the content did not decode (it was set aside)
};

}  // namespace selk::guardian
