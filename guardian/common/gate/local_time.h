// The guardian's names for the shared local-time facility (base/local_time.h), which the app's
// local gate uses too.
#pragma once

#include "base/local_time.h"

namespace selk::guardian {

using base::civil_from_days;
using base::CivilDate;
using base::days_from_civil;
using base::kDayMs;
using base::local_to_utc;
using base::local_utc_offset_ms;
using base::utc_offset_from_rules;
using base::UtcOffsetFn;
using base::weekday_of_days;
using base::ZoneRules;
using base::ZoneTransition;

}  // namespace selk::guardian
