#include <pthread.h>

#include "base/named_thread.h"

namespace selk::base {

void set_current_thread_name(const std::string& name) {
  // Linux refuses names of 16 bytes or more; keep the start, which is the meaningful part.
  (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace selk::base
