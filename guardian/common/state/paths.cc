#include "guardian/common/state/paths.h"

#include <algorithm>

#include "base/env.h"
#include "base/os/file_ops.h"

namespace selk::guardian {
namespace {

using base::PathStyle;

bool places_paths(std::string_view root) { return !root.empty() && root != "/" && root != "\\"; }

}  // namespace

PathsEnvironment PathsEnvironment::current() {
  PathsEnvironment env;
  env.program_files = base::env_var("ProgramFiles");
  env.program_data = base::env_var("ProgramData");
  env.program_files_x86 = base::env_var("ProgramFiles(x86)");
  env.process_id = base::os::process_id();
  return env;
}

std::string place_under_root(std::string_view root, std::string_view base, std::string_view relative,
                             PathStyle root_style) {
  std::string joined = base::join_path(base, relative, PathStyle::kWindows);
  if (!places_paths(root)) return joined;
  size_t drive = joined.find(":\\");
  std::string rest = drive == std::string::npos ? joined : joined.substr(drive + 2);
  size_t lead = 0;
  while (lead < rest.size() && (rest[lead] == '\\' || rest[lead] == '/')) ++lead;
  rest.erase(0, lead);
  if (root_style == PathStyle::kPosix) std::replace(rest.begin(), rest.end(), '\\', '/');
  // Appended, not joined: a rest that looks absolute ("a:\b") must not replace the root.
  std::string placed(root);
  if (!rest.empty() && !base::is_path_separator(placed.back(), root_style))
    placed += base::preferred_separator(root_style);
  placed += rest;
  return placed;
}

GuardianPaths guardian_paths(const std::string& root, bool dev) {
  return guardian_paths(root, dev, PathsEnvironment::current());
}

GuardianPaths guardian_paths(const std::string& root, bool dev, const PathsEnvironment& env) {
  const std::string program_files = env.program_files.value_or("C:\\Program Files");
  const std::string program_data = env.program_data.value_or("C:\\ProgramData");
  const std::string program_files_x86 = env.program_files_x86.value_or("C:\\Program Files (x86)");
  // Placed paths take the root's form; the installed ones stay Windows paths.
  const PathStyle style = places_paths(root) ? env.root_style : PathStyle::kWindows;
  auto place = [&](const std::string& base, std::string_view relative) {
    return place_under_root(root, base, relative, env.root_style);
  };

  GuardianPaths paths;
  paths.root = root;
  paths.install_dir = place(program_files, "Selk\\Guardian");
  paths.state_dir = place(program_data, "Selk\\Guardian\\state");
  paths.logs_dir = place(program_data, "Selk\\Guardian\\logs");
  paths.guardian_exe = base::join_path(paths.install_dir, "selk-guardian.exe", style);
  paths.app_dir = place(program_files, "Selk Vantle");
  paths.app_exe = base::join_path(paths.app_dir, "selk-app.exe", style);
  // A development run on POSIX serves a Unix socket in its root, which only its user can reach.
  if (dev && env.root_style == base::PathStyle::kPosix) {
    paths.pipe_name =
        base::join_path(root, "selk-guardian-dev-" + std::to_string(env.process_id) + ".sock", style);
  } else {
    paths.pipe_name =
        dev ? std::string(kDevPipePrefix) + std::to_string(env.process_id) : std::string(kGuardianPipeName);
  }
  paths.uninstall_script = base::join_path(paths.install_dir, "uninstall.cmd", style);
  paths.firewall_script = base::join_path(paths.install_dir, "firewall.ps1", style);
  paths.program_files_dirs = {place(program_files, ""), place(program_files_x86, "")};
  paths.dev = dev;
  return paths;
}

}  // namespace selk::guardian
