// The name of the account the process runs as, one implementation per platform (user_name_posix.cc,
// user_name_win.cc). Any thread.
#pragma once

#include <string>

namespace selk::base::os {

// The account's name ("alice"; "SYSTEM" for the Windows service). When the system cannot say:
// POSIX "uid {number}", Windows "unknown user".
std::string current_user_name();

}  // namespace selk::base::os
