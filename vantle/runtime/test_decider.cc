// The front end's decider test.
#include <memory>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "inference/stored_key.h"
#include "vantle/judge/vantle_judge.h"
#include "vantle/runtime/vantle.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

json::Value failed(const base::Error& error, std::string_view code) {
  return json::Object{{"ok", false}, {"error", error.message()}, {"code", code}};
}

json::Value client_test(base::Result<std::shared_ptr<inference::DeciderClient>> client) {
  if (!client.ok()) return failed(client.error(), client.error().code());
  return inference::test_decider(**client);
}

}  // namespace

json::Value Vantle::test_decider(const std::optional<inference::DeciderConfig>& given) {
  const VantleConfig config = store_->load();
  if (std::optional<SeatCredential> seat = relay_seat_for_decider(config)) {
    return client_test(inference::new_household_decider_client(effective_decider_config(config), *seat,
                                                               options_.decider_clients));
  }
  const inference::DeciderConfig decider =
      given ? inference::decider_config_for_test(*given, config.decider) : config.decider;
  if (decider.provider != inference::DeciderProvider::kLocal) {
    return client_test(inference::new_direct_decider_client(decider, options_.decider_clients));
  }
  const int64_t started = options_.clock->monotonic_ms();
  if (base::Status usable = services_.local_models.ensure_local_models(data_dir_, decider.model);
      !usable.ok()) {
    return failed(usable.error(), "local_unavailable");
  }
  const int64_t took = options_.clock->monotonic_ms() - started;
  return json::Object{{"ok", true}, {"latency_ms", took < 0 ? 0 : took}};
}

}  // namespace selk::vantle
