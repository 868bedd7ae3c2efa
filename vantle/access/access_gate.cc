#include "vantle/access/access_gate.h"

namespace selk::vantle {

bool is_locked_error(const base::Error& error) { return error.message().starts_with(kLockedPrefix); }
bool is_managed_error(const base::Error& error) { return error.message().starts_with(kManagedPrefix); }

}  // namespace selk::vantle
