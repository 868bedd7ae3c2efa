// Where the guardian keeps its program, its state and its log, and the name of its pipe.
//
// The installed guardian's paths are Windows paths below the ProgramFiles and ProgramData folders.
// A development run places every one of them below a root folder of its own, so that it never
// touches the installed system, and there they take the form of the platform the run is on (on
// Linux "C:\ProgramData\Selk\Guardian\state" under /tmp/g is /tmp/g/ProgramData/Selk/Guardian/state).
// Pure functions apart from reading the environment; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"

namespace selk::guardian {

inline constexpr std::string_view kGuardianPipeName = "\\\\.\\pipe\\selk-guardian";
inline constexpr std::string_view kDevPipePrefix = "\\\\.\\pipe\\selk-guardian-dev-";

struct GuardianPaths {
  std::string root;  // the development root; empty for the service and for commands without one
  std::string install_dir;
  std::string state_dir;
  std::string logs_dir;
  std::string guardian_exe;
  std::string app_dir;
  std::string app_exe;
  std::string pipe_name;
  std::string uninstall_script;
  std::string firewall_script;
  std::array<std::string, 2> program_files_dirs;  // ProgramFiles, then ProgramFiles(x86)
  bool dev = false;

  friend bool operator==(const GuardianPaths&, const GuardianPaths&) = default;
};

// What guardian_paths reads from the process: the three base folders (nothing when a variable is
// absent or not valid text), the process id for a development pipe name, and the path style of
// the platform the root folder belongs to.
struct PathsEnvironment {
  std::optional<std::string> program_files;
  std::optional<std::string> program_data;
  std::optional<std::string> program_files_x86;
  uint32_t process_id = 0;
  base::PathStyle root_style = base::native_path_style();

  // The running process's environment, read anew on every call.
  static PathsEnvironment current();
};

// The guardian's paths. The service passes an empty root and `dev` false; a development run its
// root and `dev` true; other commands the value of "--root", possibly empty. Missing base folders
// fall back to "C:\Program Files", "C:\ProgramData" and "C:\Program Files (x86)". Never fails.
GuardianPaths guardian_paths(const std::string& root, bool dev);
GuardianPaths guardian_paths(const std::string& root, bool dev, const PathsEnvironment& env);

// `base` joined with `relative` as Windows paths; then, unless `root` is empty or only a root
// directory ("/" or "\"), everything up to and including the first ":\" is dropped and the rest is
// placed below `root` in `root_style`. The rest always stays below the root: separators left at
// its start are dropped rather than letting it replace the root.
std::string place_under_root(std::string_view root, std::string_view base, std::string_view relative,
                             base::PathStyle root_style = base::native_path_style());

}  // namespace selk::guardian
