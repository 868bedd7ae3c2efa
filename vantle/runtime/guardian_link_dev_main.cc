// selk-link-dev: the app's side of the guardian link, for trying it against a running guardian.
//
//   selk-link-dev watch DATA_DIR SECONDS [--password TEXT]
//       opens the runtime on DATA_DIR (first writing a completed set-up with a password, when
//       --password is given), starts the guardian link at SELK_GUARDIAN_ENDPOINT (or the default
//       endpoint) with the product's own identity check, and for SECONDS prints one line per
//       event: "link answered {0|1} at {endpoint}", "gate {guardian|local} methods {m,...}", each
//       heartbeat "beat {answer kind or error} +{ms} hash {settings hash}", and each tamper event
//       the guardian-backed protector reports "tamper {kind} {detail}".
//
// Exit code 0 after SECONDS; 1 when the link does not start (the sentence on standard error).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/codec.h"
#include "vantle/config/password_record.h"
#include "vantle/runtime/guardian_link.h"
#include "vantle/runtime/guardian_protector.h"
#include "vantle/store/vantle_config_store.h"

namespace {

using namespace selk;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: selk-link-dev watch DATA_DIR SECONDS [--password TEXT]\n"
    "  Opens the app's runtime on DATA_DIR (with --password, first a completed set-up with that\n"
    "  password), starts the guardian link and prints one line per event for SECONDS.\n"
    "  The guardian is the one at SELK_GUARDIAN_ENDPOINT: on Linux a development run's socket, named\n"
    "  in its root's pipe-name.txt, for example\n"
    "    SELK_GUARDIAN_ENDPOINT=\"$(cat build/linux/dev-root/pipe-name.txt)\" selk-link-dev watch /tmp/d 20\n"
    "  (on Windows, without it, the installed guardian's pipe).\n";

int usage(std::FILE* to, int code) {
  std::fputs(kUsage, to);
  return code;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ",") + w;
  return out.empty() ? "-" : out;
}

void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
    return usage(stdout, 0);
  if (argc < 4 || std::string(argv[1]) != "watch") return usage(stderr, 2);
  const std::string dir = argv[2];
  const int seconds = std::atoi(argv[3]);
  std::string password;
  for (int i = 4; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--password")
      password = argv[i + 1];
    else
      return usage(stderr, 2);
  }
  if (!password.empty()) {
    vantle::VantleConfigStore store(dir + "/vantle.json");
    base::Result<vantle::VantleConfig> saved = store.update([&](vantle::VantleConfig& c) -> base::Status {
      c.setup_complete = true;
      if (c.intention.empty()) c.intention = "Keep to the work at hand.";
      SELK_ASSIGN_OR_RETURN(c.password, vantle::PasswordRecord::create(password));
      return base::ok_status();
    });
    if (!saved.ok()) {
      std::fprintf(stderr, "selk-link-dev: %s\n", saved.error().message().c_str());
      return 1;
    }
  }
  // The app's own collaborators, so that the link sees the judge and the models as the app does.
  std::shared_ptr<vantle::Vantle> v =
      vantle::Vantle::open(dir, {.judges = vantle::vantle_judge_factory(),
                                 .local_models = vantle::vantle_local_model_hooks(),
                                 .encode_jpeg_base64 = vantle::preview_jpeg_encoder()});
  const Clock::time_point started = Clock::now();
  vantle::GuardianLinkOptions options;
  options.on_beat = [&](const vantle::GuardianResult& result) {
    const auto* answer = std::get_if<vantle::GuardianToApp>(&result);
    const std::string what = answer ? std::string(vantle::answer_kind(*answer))
                                    : "error " + std::get<vantle::GuardianError>(result).display();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    say("beat " + what + " +" + std::to_string(ms) + " hash " + vantle::build_app_status(*v).settings_hash);
  };
  base::Result<std::unique_ptr<vantle::GuardianLinkRun>> run = vantle::GuardianLinkRun::start(v, options);
  if (!run.ok()) {
    std::fprintf(stderr, "selk-link-dev: %s\n", run.error().message().c_str());
    return 1;
  }
  say("link answered " + std::string((*run)->link().answered ? "1" : "0") + " at " + (*run)->link().endpoint);
  const bool guardian_gate = v->gate() == std::static_pointer_cast<vantle::AccessGate>((*run)->gate());
  say("gate " + std::string(guardian_gate ? "guardian" : "local") + " methods " +
      joined(v->gate()->status().methods));
  vantle::GuardianProtector protector((*run)->link().client);
  while (Clock::now() - started < std::chrono::seconds(seconds)) {
    for (const vantle::TamperEvent& e : protector.tamper_events()) {
      say("tamper " + std::string(base::json::enum_text(e.kind)) + " " + e.detail);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return 0;
}
