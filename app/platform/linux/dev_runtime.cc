#include "app/platform/linux/dev_runtime.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "vantle/store/vantle_config_store.h"

namespace selk::app::linux_form {
namespace {

class StoreRuntime : public ShellRuntime {
 public:
  explicit StoreRuntime(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // later writes report their own errors
    store_ = std::make_unique<vantle::VantleConfigStore>(dir + "/vantle.json");
  }
  void set_app_version(std::string version) override {
    std::lock_guard<std::mutex> lock(mu_);
    version_ = std::move(version);
  }
  bool setup_complete() override { return store_->load().setup_complete; }
  void start_seat_sync() override {}

 private:
  std::unique_ptr<vantle::VantleConfigStore> store_;
  std::mutex mu_;  // guards version_
  std::string version_;
};

}  // namespace

StartupHooks dev_startup_hooks() {
  StartupHooks hooks;
  hooks.open_runtime = [](const std::string& dir) { return std::make_shared<StoreRuntime>(dir); };
  hooks.start_monitoring = [](std::shared_ptr<App>) -> base::Status { return base::ok_status(); };
  return hooks;
}

}  // namespace selk::app::linux_form
