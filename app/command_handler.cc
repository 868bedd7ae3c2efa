#include "app/command_handler.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "base/mutex.h"

namespace selk::app {
namespace {

namespace json = base::json;

}  // namespace

std::string not_available_text(std::string_view command) {
  return "the " + std::string(command) + " command is not available in this build yet";
}

CommandBodies::CommandBodies() {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const std::string text = not_available_text(command_specs()[i].name);
    bodies_[i] = [text](CommandCall&) -> base::Result<json::Value> { return base::Error(text); };
  }
  set("nuvel_available", [](CommandCall&) -> base::Result<json::Value> { return json::Value(true); });
  set("app_platform", [](CommandCall&) -> base::Result<json::Value> { return json::Value("windows"); });
}

void CommandBodies::set(std::string_view name, CommandBody body) {
  const auto id = match_command(name);
  if (!id) std::abort();  // a body for a command the table does not have
  bodies_[*id] = std::move(body);
}

TaskPool::TaskPool(std::string name, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(max_threads) {}

TaskPool::~TaskPool() {
  std::vector<std::thread> threads;
  {
    base::MutexLock lock(mu_);
    stopping_ = true;
    threads = std::move(threads_);
  }
  ready_.notify_all();
  for (auto& t : threads) t.join();
}

void TaskPool::submit(std::function<void()> task) {
  base::MutexLock lock(mu_);
  queue_.push_back(std::move(task));
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
  }
  lock.unlock();
  ready_.notify_one();
}

void TaskPool::work() {
  base::MutexLock lock(mu_);
  for (;;) {
    ++idle_;
    lock.wait(ready_, [this]() REQUIRES(mu_) { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

CommandHandler::CommandHandler(CommandBodies bodies)
    : bodies_(std::move(bodies)), tasks_("selk-command", 64), blocking_("selk-blocking", 4) {}

bool CommandHandler::handle(std::string_view name, CommandPayload payload, std::shared_ptr<App> app,
                            Resolver resolver) {
  const auto id = match_command(name);
  if (!id) return false;
  static const std::size_t nuvel_available = *match_command("nuvel_available");
  static const std::size_t install_local_model = *match_command("install_local_model");
  if (*id == nuvel_available) {
    resolver(json::Value(true));
    return true;
  }
  TaskPool& pool = *id == install_local_model ? blocking_ : tasks_;
  pool.submit([this, id = *id, payload = std::move(payload), app = std::move(app),
               resolver = std::move(resolver)]() mutable {
    run(id, std::move(payload), std::move(app), std::move(resolver));
  });
  return true;
}

void CommandHandler::run(std::size_t id, CommandPayload payload, std::shared_ptr<App> app,
                         Resolver resolver) {
  const CommandSpec& spec = command_specs()[id];
  base::Result<json::Value> answer = base::Error("");
  if (spec.arg_count > 0 && !payload.bytes && payload.args.object_if() == nullptr) {
    answer =
        base::Error(invalid_args_text(spec.args[0].key, spec.name, "the arguments are not a JSON object"));
  } else {
    auto args = read_args(spec, payload);
    if (!args.ok()) {
      answer = args.error();
    } else {
      CommandCall call{id, spec.name, std::move(*args), std::move(app)};
      try {
        answer = bodies_[id](call);
      } catch (const std::exception& e) {
        answer = base::Error(e.what());
      } catch (...) {
        answer = base::Error("the " + std::string(spec.name) + " command failed");
      }
    }
  }
  resolver(std::move(answer));
}

}  // namespace selk::app
