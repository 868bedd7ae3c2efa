#include "base/path.h"

namespace selk::base {

PathStyle native_path_style() { return PathStyle::kPosix; }

}  // namespace selk::base
