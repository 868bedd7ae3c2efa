#include "guardian/common/state/log.h"

#include <cstdio>
#include <exception>
#include <mutex>

#include "base/calendar.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/os/file_ops.h"
#include "base/path.h"

namespace selk::guardian {
namespace {

// Guards every write to standard error made through log_line (std::mutex).
std::mutex& stderr_lock() {
  static std::mutex* lock = new std::mutex();  // never destroyed: threads may log during exit
  return *lock;
}

}  // namespace

std::string format_log_timestamp(int64_t epoch_ms) { return base::utc_timestamp(epoch_ms); }

std::string log_timestamp() { return format_log_timestamp(base::SystemClock::instance().now_ms()); }

std::string format_log_line(std::string_view stamp, std::string_view message) {
  std::string line;
  line.reserve(stamp.size() + message.size() + 16);
  line.append(stamp);
  line.append(" selk-guardian: ");
  line.append(message);
  line.push_back('\n');
  return line;
}

void log_line(std::string_view message) {
  const std::string line = format_log_line(log_timestamp(), message);
  std::lock_guard<std::mutex> guard(stderr_lock());
  // One write of the whole line; a failure has nowhere to be reported, so the line is dropped.
  (void)base::os::write_standard_error(line.data(), line.size());
}

bool rotate_log_if_large(const std::string& log_path) {
  auto size = base::file_size(log_path);
  if (!size.ok() || *size <= kLogRotateBytes) return false;
  return base::rename_file(log_path, base::replace_extension(log_path, "log.old")).ok();
}

void open_guardian_log(const GuardianPaths& paths) {
  const std::string log_path = base::join_path(paths.logs_dir, "guardian.log");
  (void)rotate_log_if_large(log_path);
  std::lock_guard<std::mutex> guard(stderr_lock());
  (void)base::redirect_stderr_to_file(log_path);
}

void run_thread_body(std::string_view thread, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    log_line(std::string(thread) + ": stopped on an error: " + e.what());
  } catch (...) {
    log_line(std::string(thread) + ": stopped on an error: unknown exception");
  }
}

}  // namespace selk::guardian
