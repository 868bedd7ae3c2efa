// A settings store in a fresh folder whose secrets are sealed by a reversible fake, for the tests
// of the operations that change stored settings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/os/data_protection.h"
#include "base/testing/temp_dir.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle::testing_support {

class ReversingProtection final : public base::DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plain) const override {
    if (fail) return base::Error("the key store is locked");
    return "fake:" + std::string(plain.rbegin(), plain.rend());
  }
  base::Result<std::string> unprotect(std::string_view sealed) const override {
    if (!sealed.starts_with("fake:")) return base::Error("not sealed here");
    sealed.remove_prefix(5);
    return std::string(sealed.rbegin(), sealed.rend());
  }
  bool fail = false;
};

// A store holding `initial` (saved once, so the file exists).
struct StoreFixture {
  explicit StoreFixture(const VantleConfig& initial = VantleConfig{})
      : store(std::make_unique<VantleConfigStore>(dir.file("vantle.json"), protection)) {
    if (!store->save(initial).ok()) std::abort();
  }
  std::string file_text() const { return base::read_file(dir.file("vantle.json")).value(); }

  base::testing::TempDir dir;
  ReversingProtection protection;
  std::unique_ptr<VantleConfigStore> store;
};

}  // namespace selk::vantle::testing_support
