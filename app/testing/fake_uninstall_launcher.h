// Fakes of the uninstaller's launcher and of code signatures, for the command tests. The launcher's
// files are real (an app folder and a temporary folder of their own); only the shell is scripted.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/uninstall_launcher.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::app::testing {

// Signatures by path: a trust result and a signer for each file the test names.
class FakeSigning final : public base::CodeSigning {
 public:
  struct Signature {
    uint32_t trust = base::kNotSigned;
    std::optional<std::vector<uint8_t>> signer;
  };
  std::map<std::string, Signature> files;

  uint32_t verify_trust(const std::string& path) override { return find(path).trust; }
  std::optional<std::vector<uint8_t>> signer_thumbprint(const std::string& path) override {
    return find(path).signer;
  }

 private:
  Signature find(const std::string& path) {
    auto it = files.find(path);
    return it == files.end() ? Signature{} : it->second;
  }
};

// The app lives in `app_dir`, the temporary folder is `temp_dir`; files are real, the shell is not.
class FakeLauncher final : public UninstallLauncher {
 public:
  base::testing::TempDir app_dir;
  base::testing::TempDir temp_dir;
  base::Result<std::string> exe = base::join_path(app_dir.path(), "selk-app.exe");
  int64_t shell_answer = 42;
  struct Opened {
    std::string file, parameters, folder;
    std::string ticket_then;  // the ticket file's content when the shell was asked
  };
  std::vector<Opened> opened;

  std::string uninstaller() const { return base::join_path(app_dir.path(), "uninstall.exe"); }
  std::string ticket_file(int64_t ms) const {
    return base::join_path(temp_dir.path(), "selk-uninstall-" + std::to_string(ms) + ".json");
  }

  base::Result<std::string> executable_path() override { return exe; }
  base::Result<std::string> temp_folder() override { return temp_dir.path(); }
  int64_t shell_open(const std::string& file, const std::string& parameters,
                     const std::string& folder) override {
    const std::string prefix = "/TICKET=\"";
    std::string ticket;
    if (parameters.starts_with(prefix) && parameters.ends_with("\"")) {
      ticket = base::read_file(parameters.substr(prefix.size(), parameters.size() - prefix.size() - 1))
                   .value_or("");
    }
    opened.push_back({file, parameters, folder, ticket});
    return shell_answer;
  }
};

}  // namespace selk::app::testing
