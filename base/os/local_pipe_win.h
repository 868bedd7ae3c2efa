// What the Win32 local pipe makes of a failed first instance of a name. Included by *_win.cc files
// only.
#pragma once

#include <windows.h>

#include <string>

#include "base/result.h"

namespace selk::base::win {

// The error of a listen whose first instance of `endpoint` failed with `code`: the first-instance
// flag makes Windows refuse a name another server already serves with ERROR_ACCESS_DENIED, which
// is name_taken_error (local_pipe.h); any other code is "listen: {system error}".
Error first_instance_error(const std::string& endpoint, DWORD code);

}  // namespace selk::base::win
