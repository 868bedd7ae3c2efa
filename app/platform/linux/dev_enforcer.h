// The development enforcer of the Linux programs: the monitor's interventions drawn with GTK on the
// program's event loop. A cover, lock or hold is one undecorated window kept above the others on
// each monitor (title, text, and the button, the countdown or the hold's line); a message or nudge
// is a small window at the top right that goes away after 6.5 s. The button reports `dismissed`,
// the end of a lock `lock_ended`; each dismissal the monitor takes is counted in `dismissals` (when
// given) for the development sensor's script.
//
// It defends nothing: nothing keeps its windows up or the keyboard away from other programs, so
// its tier is "shield" only to read like the Windows overlay. Windows get the role "selk-cover" or
// "selk-toast" so that tests can find them.
//
// Threads: any thread may call it; the windows live on the event loop, and each call waits for the
// loop at most 3 s ("the overlay did not answer within 3 s").
#pragma once

#include <memory>

#include "app/dev_sensor.h"
#include "vantle/runtime/device.h"

namespace selk::app::linux_form {

std::unique_ptr<vantle::Enforcer> make_dev_enforcer(std::shared_ptr<DismissalCount> dismissals);

}  // namespace selk::app::linux_form
