#include "vantle/guardian_client/server_check.h"

#include "base/unicode.h"

namespace selk::vantle {
namespace {

// The file name of a path, either separator.
std::string_view file_name(std::string_view path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

bool is_guardian_program(std::string_view path) {
  const std::string name = base::to_ascii_lower(file_name(path));
  return name == "selk-guardian" || name == "selk-guardian.exe";
}

base::Error refused_program(const std::string& path, const base::PipePeerFacts& facts) {
  const std::string program = facts.program.empty() ? "process " + std::to_string(facts.pid) : facts.program;
  return base::Error(path + " is served by " + program + ", not by the Selk service; not talking to it");
}

// Windows paths compare without letter case and with either separator.
std::string comparable(std::string_view path) {
  std::string p(path);
  if (p.rfind("\\\\?\\", 0) == 0) p.erase(0, 4);
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  while (p.size() > 1 && p.back() == '\\') p.pop_back();
  return base::to_ascii_lower(p);
}

// Whether the server is the SelkGuardian service by what the service manager says of it: the
// service runs, as LocalSystem, a program that `program_ok` accepts, in the server's process, in
// session 0.
template <typename ProgramOk>
bool is_the_service(const std::optional<base::ServiceFacts>& service, const base::PipePeerFacts& f,
                    const ProgramOk& program_ok) {
  if (!service || service->pid == 0 || service->pid != f.pid) return false;
  if (!f.session || *f.session != 0) return false;
  if (base::to_ascii_lower(service->account) != "localsystem") return false;
  return program_ok(base::program_of_command_line(service->command_line));
}

}  // namespace

bool same_program_path(std::string_view a, std::string_view b) {
  const bool windows_like = a.find('\\') != std::string_view::npos ||
                            b.find('\\') != std::string_view::npos || (a.size() > 1 && a[1] == ':') ||
                            (b.size() > 1 && b[1] == ':');
  if (!windows_like) return a == b;
  return comparable(a) == comparable(b);
}

base::Status check_guardian_server(const ServerCheckInput& input,
                                   const base::Result<base::PipePeerFacts>& facts) {
  if (!facts.ok())
    return base::Error("cannot tell who serves " + input.endpoint + ": " + facts.error().message());
  const base::PipePeerFacts& f = *facts;
  const bool development = !input.installed_program && input.from_environment;
  if (!development) {
    // The service: session 0 (when the platform has sessions), the system account, its program.
    if (f.session && *f.session != 0) {
      return base::Error(input.endpoint + " is served from session " + std::to_string(*f.session) +
                         ", not by the Selk service; not talking to it");
    }
    const auto program_ok = [&input](std::string_view program) {
      return input.installed_program ? same_program_path(program, *input.installed_program)
                                     : is_guardian_program(program);
    };
    const bool by_process = f.system && program_ok(f.program);
    if ((!by_process && !is_the_service(input.service, f, program_ok)) || !f.endpoint_private) {
      return refused_program(input.endpoint, f);
    }
    return base::ok_status();
  }
  const bool user_ok = f.system || (!input.own_user.empty() && f.user == input.own_user);
  if (!user_ok || !is_guardian_program(f.program) || !f.endpoint_private)
    return refused_program(input.endpoint, f);
  return base::ok_status();
}

ServerPolicy real_server_policy(std::optional<std::string> installed_program, bool from_environment) {
  return [installed_program = std::move(installed_program), from_environment](
             const std::string& endpoint, const base::Result<base::PipePeerFacts>& facts) {
    ServerCheckInput input{endpoint, from_environment, installed_program, base::current_pipe_user(),
                           std::nullopt};
    const bool development = !installed_program && from_environment;
    if (!development) {
      if (base::Result<std::optional<base::ServiceFacts>> service = base::query_service(kGuardianServiceName);
          service.ok()) {
        input.service = std::move(*service);
      }
    }
    return check_guardian_server(input, facts);
  };
}

}  // namespace selk::vantle
