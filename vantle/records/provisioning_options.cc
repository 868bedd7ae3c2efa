#include "vantle/records/provisioning_options.h"

namespace selk::vantle {
namespace {

namespace json = base::json;

// The codec takes any JSON value for `admin_extras`; only an object (or null) is accepted.
base::Status check_admin_extras(const json::Value* extras) {
  if (extras == nullptr || extras->is_null() || extras->is_object()) return base::ok_status();
  return json::codec_detail::invalid_type(*extras, "a map");
}

}  // namespace

base::Result<ProvisioningOptions> provisioning_options_from_value(const json::Value* options) {
  if (options == nullptr || options->is_null()) return ProvisioningOptions{};
  if (const json::Object* o = options->object_if()) {
    // The text members are checked by the codec first, in key order, then the extras.
    SELK_ASSIGN_OR_RETURN(ProvisioningOptions read, json::from_value<ProvisioningOptions>(*options));
    SELK_TRY(check_admin_extras(o->find("admin_extras")));
    return read;
  }
  SELK_ASSIGN_OR_RETURN(ProvisioningOptions read, json::from_value<ProvisioningOptions>(*options));
  if (const json::Array* a = options->array_if(); a != nullptr && a->size() >= 6) {
    SELK_TRY(check_admin_extras(&(*a)[5]));
  }
  return read;
}

json::Value provisioning_options_to_value(const ProvisioningOptions& options) {
  return json::to_value(options);
}

}  // namespace selk::vantle
