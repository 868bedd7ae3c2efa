// While one of these lives, every draw from the system's random source fails with "the system
// random source failed: {detail}", so that tests can see what its callers report. One at a time;
// the test's own thread (other threads drawing meanwhile fail too).
#pragma once

#include <string>
#include <utility>

#include "base/crypto/random.h"

namespace selk::base::testing {

class FailingRandomSource {
 public:
  explicit FailingRandomSource(std::string detail = "the device is gone") : detail_(std::move(detail)) {
    random_internal::set_forced_failure(detail_.c_str());
  }
  FailingRandomSource(const FailingRandomSource&) = delete;
  FailingRandomSource& operator=(const FailingRandomSource&) = delete;
  ~FailingRandomSource() { random_internal::set_forced_failure(nullptr); }

 private:
  std::string detail_;
};

}  // namespace selk::base::testing
