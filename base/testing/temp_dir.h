// A fresh, empty folder for one test, removed with everything in it when the object is dropped.
// For tests only; not thread-safe to create concurrently from one object.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace selk::base::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      std::filesystem::path candidate =
          base / ("selk-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        break;
      }
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Each entry is removed once, deepest first, and what cannot go stays behind. Not
  // std::filesystem::remove_all: the Windows build's libstdc++ retries an entry that will not go
  // (a file another handle still maps, which Windows refuses to delete) for ever, so the test
  // hangs at its end instead of leaving a folder in the temporary directory.
  ~TempDir() {
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) std::filesystem::remove(*entry, ec);
    std::filesystem::remove(path_, ec);
  }

  // The folder as UTF-8 text.
  std::string path() const {
    auto text = path_.u8string();
    return std::string(text.begin(), text.end());
  }
  // A name inside the folder, joined with the platform's separator.
  std::string file(const std::string& name) const {
    auto text = (path_ / std::filesystem::path(std::u8string(name.begin(), name.end()))).u8string();
    return std::string(text.begin(), text.end());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace selk::base::testing
