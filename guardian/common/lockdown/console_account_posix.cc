#include "guardian/common/lockdown/lockdown_facts.h"

namespace selk::guardian {

std::optional<ConsoleAccount> console_account() { return std::nullopt; }

}  // namespace selk::guardian
