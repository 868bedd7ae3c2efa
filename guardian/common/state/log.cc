#include "guardian/common/state/log.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "base/calendar.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/mutex.h"
#include "base/os/file_ops.h"
#include "base/path.h"

namespace selk::guardian {
namespace {

// Taken for every write to standard error made through log_line, and for the writer below.
base::Mutex& stderr_lock() {
  static base::Mutex* lock = new base::Mutex();  // never destroyed: threads may log during exit
  return *lock;
}

// The one writer of the process's log lines.
struct LogWriter {
  LogRepeats repeats;
  std::string file;         // the service's guardian.log; empty while lines go to a console
  uint64_t file_bytes = 0;  // its size as this process knows it
  uint64_t cap = kLogRotateBytes;
};

LogWriter& writer() REQUIRES(stderr_lock()) {
  static LogWriter* w = new LogWriter();  // never destroyed, like the lock
  return *w;
}

// Moves a full log aside and goes on in a fresh file; on failure the lines keep going where they went.
void rotate_while_running(LogWriter& w) {
  if (w.file.empty() || w.file_bytes <= w.cap) return;
  if (!base::rename_file(w.file, base::replace_extension(w.file, "log.old")).ok()) return;
  if (base::redirect_stderr_to_file(w.file).ok()) w.file_bytes = 0;
}

}  // namespace

std::string log_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    }
  }
  return out;
}

std::vector<std::string> LogRepeats::admit(std::string message, int64_t now_ms) {
  std::vector<std::string> out;
  close_windows(now_ms, out);
  // A crowd of different messages (a flood from many processes) would grow the table without
  // bound; it starts afresh, and the size cap of the file bounds what such a crowd writes.
  if (seen_.size() >= 1024 && seen_.find(message) == seen_.end()) {
    close_windows(INT64_MAX, out);
  }
  Seen& seen = seen_.try_emplace(message, Seen{now_ms, next_order_++, 0, 0}).first->second;
  if (seen.written < bounds_.repeats_written) {
    ++seen.written;
    out.push_back(std::move(message));
  } else {
    ++seen.left_out;
  }
  return out;
}

void LogRepeats::close_windows(int64_t now_ms, std::vector<std::string>& out) {
  // The counts come out in the order their messages were first seen.
  std::vector<std::pair<uint64_t, std::string>> counts;
  for (auto it = seen_.begin(); it != seen_.end();) {
    if (now_ms - it->second.since_ms < bounds_.window_ms) {
      ++it;
      continue;
    }
    if (it->second.left_out > 0) {
      counts.emplace_back(it->second.order,
                          "repeated " + std::to_string(it->second.left_out) + " more times within " +
                              std::to_string(bounds_.window_ms / 1000) + " s: " + it->first);
    }
    it = seen_.erase(it);
  }
  std::sort(counts.begin(), counts.end());
  for (auto& [order, text] : counts) out.push_back(std::move(text));
}

std::string format_log_timestamp(int64_t epoch_ms) { return base::utc_timestamp(epoch_ms); }

std::string log_timestamp() { return format_log_timestamp(base::SystemClock::instance().now_ms()); }

namespace {

// The line of a message already escaped.
std::string compose_line(std::string_view stamp, std::string_view text) {
  std::string line;
  line.reserve(stamp.size() + text.size() + 16);
  line.append(stamp);
  line.append(" selk-guardian: ");
  line.append(text);
  line.push_back('\n');
  return line;
}

}  // namespace

std::string format_log_line(std::string_view stamp, std::string_view message) {
  return compose_line(stamp, log_safe(message));
}

void log_line(std::string_view message) {
  const int64_t now = base::SystemClock::instance().now_ms();
  const std::string stamp = format_log_timestamp(now);
  base::MutexLock guard(stderr_lock());
  LogWriter& w = writer();
  for (const std::string& text : w.repeats.admit(log_safe(message), now)) {
    const std::string line = compose_line(stamp, text);
    // One write of the whole line; a failure has nowhere to be reported, so the line is dropped.
    if (base::os::write_standard_error(line.data(), line.size()) == 0) w.file_bytes += line.size();
    rotate_while_running(w);
  }
}

void forget_log_repeats() {
  base::MutexLock guard(stderr_lock());
  writer().repeats.forget();
}

bool rotate_log_if_large(const std::string& log_path) {
  auto size = base::file_size(log_path);
  if (!size.ok() || *size <= kLogRotateBytes) return false;
  return base::rename_file(log_path, base::replace_extension(log_path, "log.old")).ok();
}

void open_guardian_log(const GuardianPaths& paths, LogBounds bounds) {
  const std::string log_path = base::join_path(paths.logs_dir, "guardian.log");
  (void)rotate_log_if_large(log_path);
  base::MutexLock guard(stderr_lock());
  LogWriter& w = writer();
  w.repeats = LogRepeats(bounds);
  w.cap = bounds.file_bytes;
  if (!base::redirect_stderr_to_file(log_path).ok()) return;
  w.file = log_path;
  auto size = base::file_size(log_path);
  w.file_bytes = size.ok() ? *size : 0;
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
