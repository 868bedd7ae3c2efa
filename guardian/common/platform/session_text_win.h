// A text of a session as the session service reports it (its user or domain name), for *_win.cc
// files only: the one reader for the Lockdown facts' console account and the app launches' sessions.
#pragma once

// clang-format off
#include <windows.h>
#include <wtsapi32.h>
// clang-format on

#include <cstdint>
#include <optional>
#include <string>

namespace selk::guardian {

// `what` of `session` as UTF-8 (unpaired UTF-16 replaced); none when the query fails. Empty where
// the session has none (the user name at the sign-in screen). Any thread.
std::optional<std::string> session_text(uint32_t session, WTS_INFO_CLASS what);

}  // namespace selk::guardian
