#include "app/platform/linux/gtk_loop.h"

#include <glib.h>

#include <future>
#include <memory>
#include <utility>

namespace selk::app::linux_form {

LoopOwnership::LoopOwnership() {
  // Only fails when another thread owns the context: then that thread is the loop's.
  (void)g_main_context_acquire(g_main_context_default());
}

LoopOwnership::~LoopOwnership() { g_main_context_release(g_main_context_default()); }

void post_to_loop(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  // GLib calls `fn` at once on the context's owner; elsewhere it queues it, unless nobody owns the
  // context yet (LoopOwnership prevents that).
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

base::Status call_on_loop(std::function<base::Status()> fn, std::chrono::milliseconds wait,
                          const std::string& no_answer) {
  auto promise = std::make_shared<std::promise<base::Status>>();
  std::future<base::Status> answer = promise->get_future();
  post_to_loop([fn = std::move(fn), promise] { promise->set_value(fn()); });
  if (answer.wait_for(wait) != std::future_status::ready) return base::Error(no_answer);
  return answer.get();
}

}  // namespace selk::app::linux_form
