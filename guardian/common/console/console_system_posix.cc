// The console commands on a system without the Windows service manager, registry or windows: no
// service exists, nothing is registered, no adapter is listed, and the shield says where it runs.
#include "guardian/common/console/console_system.h"

namespace selk::guardian {
namespace {

class NoRegistry final : public WindowsSystem {
 public:
  std::optional<std::string> reg_read_string(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<uint32_t> reg_read_dword(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<AdapterInfo> list_adapters() override { return {}; }
  std::optional<FolderSecurity> folder_security(const std::string&) override { return std::nullopt; }
  base::Status make_protected_folder(const std::string& folder, std::string_view) override {
    return base::Error(folder + ": folder permissions exist only on Windows");
  }
  base::Status take_over_folder(const std::string& folder, std::string_view) override {
    return base::Error(folder + ": folder permissions exist only on Windows");
  }
};

class PosixConsoleSystem final : public ConsoleSystem {
 public:
  base::Result<bool> service_exists() override { return false; }
  std::optional<ServiceState> service_state() override { return std::nullopt; }
  std::optional<std::string> read_service_sddl() override { return std::nullopt; }
  WindowsSystem& windows_system() override { return registry_; }
  int32_t run_shield(const std::optional<std::string>&, std::ostream& err) override {
    err << "selk-guardian: the shield window exists only on Windows\n";
    err.flush();
    return 1;
  }

 private:
  NoRegistry registry_;
};

}  // namespace

std::unique_ptr<ConsoleSystem> new_console_system() { return std::make_unique<PosixConsoleSystem>(); }

}  // namespace selk::guardian
