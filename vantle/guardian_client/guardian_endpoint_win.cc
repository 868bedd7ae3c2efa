#include "vantle/guardian_client/guardian_client.h"

namespace selk::vantle {

std::string default_guardian_endpoint() { return "\\\\.\\pipe\\selk-guardian"; }

}  // namespace selk::vantle
