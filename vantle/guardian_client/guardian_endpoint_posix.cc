#include "vantle/guardian_client/guardian_client.h"

namespace selk::vantle {

// No guardian service exists on POSIX: only a development run serves, at the socket it names.
std::string default_guardian_endpoint() { return ""; }

}  // namespace selk::vantle
