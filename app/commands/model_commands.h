// The commands that try and install the decision models: `decide_test` (the runtime's decider
// test), `byok_test` (the person's language-model provider, with the stored settings' key rule and
// answer style), `judge_prompt_preview` (what the judge sends, for a sample weather page) and
// `install_local_model` (the image classifier or an on-device decision model, one download at a
// time in the whole app, with progress events) and `cancel_local_model_install` (ends the
// classifier's or decision model's download under way, which then fails with "The download was
// cancelled.").
//
// A failed test is an answer with `ok` false, never a command error. Bodies run on the command
// pools; the install on the blocking one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/command_context.h"
#include "app/command_handler.h"
#include "base/http/http.h"
#include "base/result.h"
#include "vantle/config/vantle_config.h"
#include "vantle/nuvel/image_classifier.h"
#include "vantle/nuvel/model_files.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {

inline constexpr std::string_view kChooseOnDeviceInPortal =
    "Choose on-device protection in your Portal profile first.";
inline constexpr std::string_view kDownloadRunning = "A model download is already running.";
inline constexpr std::string_view kChooseSupportedModel = "Choose a supported model.";
inline constexpr std::string_view kModelSetupFailed = "Could not finish model setup.";
inline constexpr std::string_view kModelProgressEvent = "local-model://progress";

// What the model commands reach the outside through; tests give fakes.
struct ModelCommandOptions {
  // The provider test's transport (null: the system's).
  std::shared_ptr<base::http::Transport> transport;
  // The install's steps on the app-data folder (null: the real ones with the build's pins).
  std::function<base::Status(const std::string& dir)> check_image_model;
  // `cancel` is set while they run when the front end cancels the download.
  std::function<base::Status(const std::string& dir, const std::atomic<bool>& cancel)> download_image_model;
  std::function<base::Status(const vantle::NuvelCatalogEntry& entry, const std::string& dir,
                             const vantle::NuvelProgress& progress, const std::atomic<bool>& cancel)>
      install_nuvel_model;
  std::function<base::Status(const std::string& dir, const std::string& model)> ensure_loaded;
  vantle::NuvelCatalog catalog = vantle::builtin_nuvel_catalog();
};

// Sets the bodies of the four commands, on the context's runtime.
void add_model_commands(CommandBodies& bodies, const CommandContext& context,
                        ModelCommandOptions options = {});

// The preview of `judge_prompt_preview` for the stored settings at `now_ms`.
std::string judge_prompt_preview_text(const vantle::VantleConfig& config, int64_t now_ms);

}  // namespace selk::app
