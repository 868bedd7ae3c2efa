#include <pthread.h>

#include <string>

#include "base/thread_name.h"

namespace selk::base {

void set_current_thread_name(std::string_view name) {
  // The kernel keeps 16 bytes with the terminator.
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace selk::base
