#include "base/path.h"

namespace selk::base {

PathStyle native_path_style() { return PathStyle::kWindows; }

}  // namespace selk::base
