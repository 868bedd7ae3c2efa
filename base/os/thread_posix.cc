#include <pthread.h>

#include <cstring>
#include <utility>

#include "base/os/error.h"
#include "base/os/thread.h"

namespace selk::base {

struct Thread::Handle {
  pthread_t thread;
};

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* trampoline(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name);
  start->body();
  return nullptr;
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  // Linux refuses names of 16 bytes or more; keep the start, which is the meaningful part.
  (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void Thread::join() {
  if (handle_ == nullptr) return;
  pthread_join(handle_->thread, nullptr);
  delete std::exchange(handle_, nullptr);
}

void Thread::detach() {
  if (handle_ == nullptr) return;
  pthread_detach(handle_->thread);
  delete std::exchange(handle_, nullptr);
}

Result<Thread> start_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_bytes != 0) pthread_attr_setstacksize(&attr, stack_bytes);
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  pthread_t t;
  const int rc = pthread_create(&t, &attr, trampoline, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error(os_error_text(rc));
  start.release();  // the thread owns it now
  Thread out;
  out.handle_ = new Thread::Handle{t};
  return out;
}

}  // namespace selk::base
