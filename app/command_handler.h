// The command handler the framework's bridge calls for every command of the front end: it finds the
// command, answers `nuvel_available` at once and runs every other call as its own task (reading the
// arguments, then the body), so that calls overlap and finish in any order.
//
// Bodies land with their subsystems; until then a known command answers "the {command} command is
// not available in this build yet". Any thread may call `handle`; it never blocks.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/framework.h"

namespace selk::app {

struct CommandCall {
  std::size_t id = 0;
  std::string_view name;
  std::vector<ArgValue> args;  // in table order
  std::shared_ptr<App> app;    // given to every body; the table says which use it
};

using CommandBody = std::function<base::Result<base::json::Value>(CommandCall& call)>;

// "the {command} command is not available in this build yet"
std::string not_available_text(std::string_view command);

// A body per command. The defaults: `nuvel_available` true, `app_platform` "windows" (the Linux
// program is the development form of the Windows app and answers as it does), every other command
// the not-available text.
class CommandBodies {
 public:
  CommandBodies();
  // Replaces the body of the command `name` (one of the 74; anything else is a programming error).
  void set(std::string_view name, CommandBody body);
  const CommandBody& operator[](std::size_t id) const { return bodies_[id]; }

 private:
  std::array<CommandBody, kCommandCount> bodies_;
};

// Worker threads named `name` that grow while every one is busy (up to `max_threads`) and stay for
// later tasks. Tasks run in submission order as workers free up. The destructor finishes the queue.
class TaskPool {
 public:
  TaskPool(std::string name, std::size_t max_threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();

  const std::string name_;
  const std::size_t max_threads_;
  std::mutex mu_;  // guards everything below (std::mutex)
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class CommandHandler {
 public:
  explicit CommandHandler(CommandBodies bodies = CommandBodies());

  // False for a name that is not a command (the resolver is then untouched: the framework answers
  // "Command {name} not found"). Otherwise the resolver gets exactly one answer: the body's JSON
  // value, the argument error, the body's error text, or the text of an exception it threw.
  bool handle(std::string_view name, CommandPayload payload, std::shared_ptr<App> app, Resolver resolver);

 private:
  void run(std::size_t id, CommandPayload payload, std::shared_ptr<App> app, Resolver resolver);

  CommandBodies bodies_;
  TaskPool tasks_;
  TaskPool blocking_;  // the on-device model install, which may take minutes
};

}  // namespace selk::app
