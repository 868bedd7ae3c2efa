// The check the record fuzz targets share: a text that reads as a `T` is written back to a text
// that reads as the same record (aborts otherwise); a text that does not read is left alone.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/codec.h"

namespace selk::fuzz {

template <typename T>
void json_round_trip(std::string_view text) {
  auto first = base::json::from_text<T>(text);
  if (!first.ok()) return;
  std::string written = base::json::to_pretty_text(*first);
  auto second = base::json::from_text<T>(written);
  if (!second.ok() || !(*second == *first)) std::abort();
}

}  // namespace selk::fuzz
