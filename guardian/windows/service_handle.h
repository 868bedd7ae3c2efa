// The service handle owner lives beside the service operations in guardian/common/.
#pragma once

#include "guardian/common/service_handle_win.h"
