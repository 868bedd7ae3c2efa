#include "vantle/judge/vantle_judge.h"

#include <utility>

#include "inference/calls/llm_judge.h"

namespace selk::vantle {
namespace {

using inference::DeciderProvider;

bool household_delivered(const VantleConfig& config) {
  return config.cloud_policy && config.cloud_policy->decider_delivered;
}

// The person's language model through the language-model judge of decision inference.
class ByokSecondOpinion final : public LlmSecondOpinion {
 public:
  explicit ByokSecondOpinion(std::shared_ptr<inference::LlmJudge> judge) : judge_(std::move(judge)) {}
  std::string label() const override { return inference::llm_judge_label(*judge_); }
  base::Result<engine::Judgment> judge(const engine::JudgeRequest& request) override {
    return inference::judge_with_llm(*judge_, request);
  }

 private:
  std::shared_ptr<inference::LlmJudge> judge_;
};

std::string on_device_mode(const VantleJudge& judge) {
  if (judge.kind() == JudgeKind::kUnavailable) return "unavailable";
  const std::string& model = judge.on_device()->model;
  return model == "nuvel-1.5-0.8b" || model == "nuvel-1.5-2b" || model == "nuvel-1.5-4b" ? "adaptive"
                                                                                         : "images";
}

}  // namespace

VantleJudge::VantleJudge(std::shared_ptr<inference::DeciderClient> decider, std::string decider_unavailable,
                         std::shared_ptr<LlmSecondOpinion> llm, JudgeContext context)
    : kind_(JudgeKind::kDecider),
      context_(context),
      decider_(std::move(decider)),
      decider_unavailable_(std::move(decider_unavailable)),
      llm_(std::move(llm)) {}

VantleJudge::VantleJudge(OnDeviceJudge on_device, JudgeContext context)
    : kind_(JudgeKind::kOnDevice), context_(context), on_device_(std::move(on_device)) {}

VantleJudge::VantleJudge(std::string unavailable, JudgeContext context)
    : kind_(JudgeKind::kUnavailable), context_(context), unavailable_(std::move(unavailable)) {}

inference::JudgeRecords& VantleJudge::records() const {
  return context_.records ? *context_.records : inference::JudgeRecords::process();
}

engine::JudgeCapabilities VantleJudge::capabilities() const { return judge_label(*this); }

base::Result<engine::Judgment> VantleJudge::judge(const engine::JudgeRequest& request) {
  return judge_decide(*this, request);
}

bool VantleJudge::ready() { return judge_ready(*this); }

std::optional<ChainOutcome> VantleJudge::snapshot() { return judge_status_snapshot(*this); }

bool VantleJudge::runs_decision_model() { return worker() != nullptr; }

void VantleJudge::reset_worker() {
  if (NuvelWorker* w = worker()) nuvel_worker_reset(*w);
}

bool VantleJudge::result_pending() {
  NuvelWorker* w = worker();
  return w && nuvel_worker_pending(*w);
}

WorkerCounts VantleJudge::worker_counts() {
  NuvelWorker* w = worker();
  return w ? nuvel_worker_peek(*w) : WorkerCounts{0, std::nullopt};
}

inference::DeciderConfig effective_decider_config(const VantleConfig& config) {
  inference::DeciderConfig relayed;
  if (household_delivered(config)) {
    relayed = config.decider;
    relayed.api_key.clear();
  } else {
    relayed = inference::default_decider_config();
    relayed.provider = DeciderProvider::kSelk;
    relayed.send_screenshot = config.decider.send_screenshot;
  }
  return relayed;
}

std::optional<SeatCredential> relay_seat_for_decider(const VantleConfig& config) {
  if (!config.seat) return std::nullopt;
  if (config.decider.provider == DeciderProvider::kLocal && household_delivered(config)) return std::nullopt;
  return SeatCredential{config.seat->convex_url, config.seat->seat_id, config.seat->device_token};
}

std::shared_ptr<VantleJudge> judge_with_decider(std::shared_ptr<inference::DeciderClient> decider,
                                                std::shared_ptr<LlmSecondOpinion> llm, JudgeContext context) {
  std::string unavailable = decider ? "" : std::string(kDeciderNotConfigured);
  return std::make_shared<VantleJudge>(std::move(decider), std::move(unavailable), std::move(llm), context);
}

std::shared_ptr<VantleJudge> build_judge(const VantleConfig& config, const std::string& data_dir,
                                         const JudgeServices& services) {
  const JudgeContext& context = services.context;
  if (config.decider.provider == DeciderProvider::kLocal && (!config.seat || household_delivered(config))) {
    OnDeviceSetup setup = services.on_device;
    setup.clock = context.clock;
    base::Result<OnDeviceJudge> on_device = open_on_device_judge(data_dir, config.decider.model, setup);
    if (!on_device.ok()) return std::make_shared<VantleJudge>(on_device.error().message(), context);
    return std::make_shared<VantleJudge>(std::move(on_device).value(), context);
  }

  const inference::DeciderClientOptions client_options{services.transport, context.clock, context.records};
  base::Result<std::shared_ptr<inference::DeciderClient>> client =
      [&]() -> base::Result<std::shared_ptr<inference::DeciderClient>> {
    if (std::optional<SeatCredential> seat = relay_seat_for_decider(config)) {
      return inference::new_household_decider_client(effective_decider_config(config), *seat, client_options);
    }
    return inference::new_direct_decider_client(config.decider, client_options);
  }();
  std::shared_ptr<inference::DeciderClient> decider;
  std::string decider_unavailable;
  if (client.ok()) {
    decider = std::move(client).value();
  } else {
    decider_unavailable = inference::decider_error_text(client.error());
  }

  // The person's own language model only where the settings put it in force: never on a paired PC
  // or beside the on-device decider.
  std::shared_ptr<LlmSecondOpinion> llm;
  if (const inference::ByokConfig* active = config.active_llm()) {
    inference::ByokConfig settings = *active;
    settings.allow_message = settings.allow_message && config.allow_message;
    base::Result<std::shared_ptr<LlmSecondOpinion>> made =
        services.new_llm ? services.new_llm(settings)
                         : [&]() -> base::Result<std::shared_ptr<LlmSecondOpinion>> {
      SELK_ASSIGN_OR_RETURN(
          std::shared_ptr<inference::LlmJudge> judge,
          inference::new_llm_judge(settings, {services.transport, context.clock, context.records}));
      return std::shared_ptr<LlmSecondOpinion>(std::make_shared<ByokSecondOpinion>(std::move(judge)));
    }();
    if (made.ok()) llm = std::move(made).value();
  }
  return std::make_shared<VantleJudge>(std::move(decider), std::move(decider_unavailable), std::move(llm),
                                       context);
}

engine::JudgeCapabilities judge_label(const VantleJudge& judge) {
  if (judge.kind() != JudgeKind::kDecider) {
    // Built by appending: GCC 12's restrict check misreads "literal" + temporary.
    std::string label = "local:";
    label += on_device_mode(judge);
    return {label, true};
  }
  std::string label;
  if (judge.decider()) label = inference::decider_model_label(judge.decider()->config());
  if (judge.llm()) {
    if (judge.decider()) label += '+';
    label += judge.llm()->label();
  }
  return {label.empty() ? "none" : label, false};
}

ChainOutcome judge_status_snapshot(VantleJudge& judge) {
  auto held = judge.outcome_.lock();
  if (held.poisoned()) return ChainOutcome{};
  return *held;
}

void record_chain_outcome(VantleJudge& judge, bool answered, std::string by, std::string route,
                          std::optional<std::string> error, std::optional<std::string> code) {
  ChainOutcome outcome{base::clamp_epoch_ms(judge.clock().now_ms()),
                       answered,
                       std::move(by),
                       std::move(route),
                       std::move(error),
                       std::move(code)};
  auto held = judge.outcome_.lock();
  if (held.poisoned()) return;
  *held = std::move(outcome);
}

bool judge_ready(VantleJudge& judge) {
  switch (judge.kind()) {
    case JudgeKind::kDecider:
      return judge.decider() || judge.llm();
    case JudgeKind::kOnDevice:
      return !judge.on_device()->worker || !nuvel_worker_stalled(*judge.on_device()->worker);
    case JudgeKind::kUnavailable:
      break;
  }
  return false;
}

}  // namespace selk::vantle
