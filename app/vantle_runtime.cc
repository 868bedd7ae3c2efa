#include "app/vantle_runtime.h"

#include "vantle/runtime/guardian_link.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {
namespace {

class VantleRuntime : public ShellRuntime {
 public:
  explicit VantleRuntime(std::shared_ptr<vantle::Vantle> v) : v_(std::move(v)) {}
  void set_app_version(std::string version) override { v_->set_app_version(std::move(version)); }
  base::Result<GuardianLinkStart> start_guardian_link() override {
    SELK_ASSIGN_OR_RETURN(vantle::GuardianLink link, vantle::start_guardian_link(v_));
    return GuardianLinkStart{link.endpoint, link.answered};
  }
  bool setup_complete() override { return v_->config().setup_complete; }
  std::optional<std::string> settings_problem() override {
    (void)v_->config();  // the store's first load is what finds the problem
    std::optional<base::Error> problem = v_->store()->load_error();
    if (!problem) return std::nullopt;
    return problem->message();
  }
  void start_seat_sync() override { v_->start_seat_sync(); }

 private:
  std::shared_ptr<vantle::Vantle> v_;
};

}  // namespace

vantle::VantleServices app_vantle_services() {
  // The monitor judges with the person's guidelines first, then with the judge the settings
  // choose; a settings change prepares the on-device models through the same loader; "Show what
  // Selk sees" gets its frames from the preview encoder.
  return {.judges = vantle::vantle_judge_factory(),
          .local_models = vantle::vantle_local_model_hooks(),
          .encode_jpeg_base64 = vantle::preview_jpeg_encoder()};
}

std::shared_ptr<ShellRuntime> open_vantle_runtime(const std::string& app_data_dir) {
  std::shared_ptr<vantle::Vantle> v = vantle::current_vantle();
  if (!v) {
    v = vantle::Vantle::open(app_data_dir, app_vantle_services());
    (void)vantle::set_current_vantle(v);  // a racing opener's runtime wins; ours is dropped
    v = vantle::current_vantle();
  }
  return std::make_shared<VantleRuntime>(std::move(v));
}

}  // namespace selk::app
