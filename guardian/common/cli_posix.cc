#include "base/utf8.h"
#include "guardian/common/cli.h"

namespace selk::guardian {

std::optional<std::vector<std::string>> process_argument_words(int argc, char** argv, size_t& bad_index) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!base::is_valid_utf8(word)) {
      bad_index = static_cast<size_t>(i);
      return std::nullopt;
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace selk::guardian
