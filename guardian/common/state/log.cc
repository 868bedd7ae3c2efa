#include "guardian/common/state/log.h"

#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/path.h"

namespace selk::guardian {
namespace {

// Guards every write to standard error made through log_line.
std::mutex& stderr_lock() {
  static std::mutex* lock = new std::mutex();  // never destroyed: threads may log during exit
  return *lock;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), after Howard Hinnant's algorithm.
void civil_from_days(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

std::string format_log_timestamp(int64_t epoch_ms) {
  const int64_t seconds = epoch_ms < 0 ? 0 : epoch_ms / 1000;
  const int64_t days = seconds / 86400;
  const int64_t in_day = seconds % 86400;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, &year, &month, &day);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month,
                day, static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60));
  return text;
}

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
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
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

}  // namespace selk::guardian
