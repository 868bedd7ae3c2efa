#include "base/crypto/key_file_protection.h"
#include "base/env.h"
#include "base/os/data_protection.h"
#include "base/path.h"

namespace selk::base {
namespace {

// Refuses every use when no home folder can be found, rather than guessing a shared place.
class NoHomeProtection final : public DataProtection {
 public:
  Result<std::string> protect(std::string_view) const override { return error(); }
  Result<std::string> unprotect(std::string_view) const override { return error(); }

 private:
  static Error error() {
    return Error("no folder for the data-protection key: neither XDG_DATA_HOME nor HOME is set");
  }
};

const DataProtection* make_user_protection() {
  std::optional<std::string> data = env_var("XDG_DATA_HOME");
  if (!data.has_value() || data->empty()) {
    std::optional<std::string> home = env_var("HOME");
    if (!home.has_value() || home->empty()) return new NoHomeProtection();
    data = join_path(join_path(*home, ".local"), "share");
  }
  return new KeyFileProtection(join_path(join_path(*data, "selk"), "user-data.key"));
}

}  // namespace

const DataProtection& user_data_protection() {
  static const DataProtection* protection = make_user_protection();  // never destroyed
  return *protection;
}

}  // namespace selk::base
