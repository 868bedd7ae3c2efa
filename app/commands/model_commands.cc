#include "app/commands/model_commands.h"

#include <atomic>
#include <optional>
#include <utility>

#include "inference/calls/decider_request.h"
#include "inference/calls/llm_judge.h"
#include "inference/calls/llm_prompt.h"
#include "inference/calls/llm_provider_check.h"
#include "inference/stored_key.h"
#include "vantle/nuvel/decision_model.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {
namespace {

namespace json = base::json;

template <typename T>
base::Result<std::optional<T>> record_arg(const ArgValue& arg) {
  const json::Value* value = std::get_if<json::Value>(&arg);
  if (value == nullptr) return std::optional<T>();
  SELK_ASSIGN_OR_RETURN(T record, json::from_value<T>(*value));
  return std::optional<T>(std::move(record));
}

bool is_decision_model(std::string_view model) {
  return model == "nuvel-1.5-0.8b" || model == "nuvel-1.5-2b" || model == "nuvel-1.5-4b";
}

// Held by the one download under way; a second caller is answered at once instead of queueing.
std::atomic<bool> download_running{false};
// Set by `cancel_local_model_install` to end the download under way; each download starts clear.
std::atomic<bool> download_cancelled{false};

class DownloadGuard {
 public:
  DownloadGuard() : held_(!download_running.exchange(true)) {
    if (held_) download_cancelled.store(false);
  }
  ~DownloadGuard() {
    if (held_) download_running.store(false);
  }
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;
  bool held() const { return held_; }

 private:
  const bool held_;
};

base::Status download_and_check(const ModelCommandOptions& o, App& app, const std::string& dir,
                                const std::string& model) {
  DownloadGuard guard;
  if (!guard.held()) return base::Error(std::string(kDownloadRunning));
  if (model == vantle::kImageModelId) return o.download_image_model(dir, download_cancelled);
  if (!vantle::nuvel_model_known(model, o.catalog)) return base::Error(std::string(kChooseSupportedModel));
  if (!o.check_image_model(dir).ok()) SELK_TRY(o.download_image_model(dir, download_cancelled));
  SELK_ASSIGN_OR_RETURN(vantle::NuvelCatalogEntry entry, vantle::nuvel_model_catalog(model, o.catalog));
  SELK_TRY(o.install_nuvel_model(
      entry, dir,
      [&app, &model](uint64_t done, uint64_t total) {
        // The front end may be gone; the download goes on without its progress.
        (void)app.emit(kModelProgressEvent, json::Object{{"model", model}, {"done", done}, {"total", total}});
      },
      download_cancelled));
  return o.ensure_loaded(dir, model);
}

base::Status install_local_model(const ModelCommandOptions& o, const std::shared_ptr<vantle::Vantle>& v,
                                 App& app, const std::optional<std::string>& given) {
  const vantle::VantleConfig config = v->config();
  std::string model;
  if (!config.seat) {
    model = given.value_or(std::string(vantle::kImageModelId));
  } else {
    if (!given || !config.uses_nuvel_model() || !is_decision_model(*given)) {
      return base::Error(std::string(kChooseOnDeviceInPortal));
    }
    model = *given;
  }
  SELK_TRY(download_and_check(o, app, v->data_dir(), model));
  const vantle::VantleConfig after = v->config();
  const bool delivered = after.cloud_policy && after.cloud_policy->decider_delivered;
  if (after.decider.provider == inference::DeciderProvider::kLocal && (!after.seat || delivered) &&
      after.decider.model == model) {
    SELK_TRY(v->reload());
  }
  return base::ok_status();
}

ModelCommandOptions with_defaults(ModelCommandOptions o) {
  if (!o.check_image_model) {
    o.check_image_model = [](const std::string& dir) { return vantle::check_image_model(dir, {}); };
  }
  if (!o.download_image_model) {
    o.download_image_model = [](const std::string& dir, const std::atomic<bool>& cancel) {
      vantle::ImageModelSetup setup;
      setup.downloader.cancel = &cancel;
      return vantle::download_image_model(dir, setup);
    };
  }
  if (!o.install_nuvel_model) {
    o.install_nuvel_model = [catalog = o.catalog](
                                const vantle::NuvelCatalogEntry& entry, const std::string& dir,
                                const vantle::NuvelProgress& progress, const std::atomic<bool>& cancel) {
      return vantle::install_nuvel_model(entry, dir, progress, catalog, {.cancel = &cancel});
    };
  }
  if (!o.ensure_loaded) {
    o.ensure_loaded = [](const std::string& dir, const std::string& model) {
      return vantle::nuvel_ensure_loaded(dir, model);
    };
  }
  return o;
}

}  // namespace

std::string judge_prompt_preview_text(const vantle::VantleConfig& config, int64_t now_ms) {
  const std::string firmness(engine::label(config.strictness));
  std::string text = "=== DECISION MODEL REQUEST (every check) ===\n";
  engine::JudgeRequest sample;
  sample.intention = config.intention;
  sample.strictness = firmness;
  sample.app = "Safari";
  sample.title = "Weather \xE2\x80\x94 Today";
  sample.url = "https://weather.example.com/today";
  sample.a11y_summary =
      "Today: sunny, 21\xC2\xB0"
      "C. Tomorrow: light rain.";
  sample.now = now_ms;
  text += json::to_pretty_text(inference::build_decider_request(config.decider, sample, {}));
  if (const inference::ByokConfig* llm = config.active_llm()) {
    text += "\n\n=== LLM (";
    text += llm->provider;
    text += " \xC2\xB7 ";
    text += llm->model;
    text += ") \xE2\x80\x94 asked when the decision model is unsure ===\n";
    text += inference::render_prompt_preview(
        config.intention, firmness, llm->output == inference::OutputStyle::kTools,
        llm->memory == inference::Memory::kChat, now_ms, config.allow_message);
  }
  return text;
}

void add_model_commands(CommandBodies& bodies, const CommandContext& context, ModelCommandOptions options) {
  auto o = std::make_shared<const ModelCommandOptions>(with_defaults(std::move(options)));
  // The runtime, or "the Vantle is not open yet".
  auto runtime = [current = context.runtime]() -> base::Result<std::shared_ptr<vantle::Vantle>> {
    std::shared_ptr<vantle::Vantle> v = current();
    if (!v) return base::Error(std::string(vantle::kNotOpenText));
    return v;
  };

  bodies.set("decide_test", [runtime](CommandCall& call) -> base::Result<json::Value> {
    SELK_ASSIGN_OR_RETURN(std::shared_ptr<vantle::Vantle> v, runtime());
    SELK_ASSIGN_OR_RETURN(std::optional<inference::DeciderConfig> given,
                          record_arg<inference::DeciderConfig>(call.args.at(0)));
    return v->test_decider(given);
  });

  bodies.set("byok_test", [o, runtime](CommandCall& call) -> base::Result<json::Value> {
    std::optional<inference::ByokConfig> stored;
    {
      SELK_ASSIGN_OR_RETURN(std::shared_ptr<vantle::Vantle> v, runtime());
      stored = v->config().llm;
    }
    SELK_ASSIGN_OR_RETURN(std::optional<inference::ByokConfig> given,
                          record_arg<inference::ByokConfig>(call.args.at(0)));
    if (!given)
      return base::Error("invalid args `config` for command `byok_test`: a configuration is required");
    SELK_ASSIGN_OR_RETURN(
        std::shared_ptr<inference::LlmJudge> judge,
        inference::new_llm_judge(inference::llm_config_for_test(*given, stored), {o->transport}));
    return inference::llm_test_answer(inference::test_llm_provider(*judge));
  });

  bodies.set("judge_prompt_preview", [runtime](CommandCall&) -> base::Result<json::Value> {
    vantle::VantleConfig config;
    int64_t now = 0;
    {
      SELK_ASSIGN_OR_RETURN(std::shared_ptr<vantle::Vantle> v, runtime());
      config = v->config();
      now = base::clamp_epoch_ms(v->clock().now_ms());
    }
    return json::Value(judge_prompt_preview_text(config, now));
  });

  // Ends the download under way, which then fails with its cancelled sentence; nothing without one.
  bodies.set("cancel_local_model_install", [](CommandCall&) -> base::Result<json::Value> {
    if (download_running.load()) download_cancelled.store(true);
    return json::Value();
  });

  bodies.set("install_local_model", [o, runtime](CommandCall& call) -> base::Result<json::Value> {
    const std::string* model = std::get_if<std::string>(&call.args.at(0));
    std::optional<std::string> given;
    if (model != nullptr) given = *model;
    base::Status done = base::Error(std::string(kModelSetupFailed));
    try {
      if (!call.app) return base::Error(std::string(kModelSetupFailed));
      base::Result<std::shared_ptr<vantle::Vantle>> v = runtime();
      if (!v.ok()) return v.error();
      done = install_local_model(*o, *v, *call.app, given);
    } catch (...) {
      return base::Error(std::string(kModelSetupFailed));
    }
    if (!done.ok()) return done.error();
    return json::Value();
  });
}

}  // namespace selk::app
