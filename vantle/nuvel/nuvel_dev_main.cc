// selk-nuvel-dev: a development program for the on-device model files.
//
//   selk-nuvel-dev serve-hub DIR --port N
//       serves DIR as a model hub on 127.0.0.1:N (Range supported) until interrupted.
//   selk-nuvel-dev install ID --root DIR --hub URL --catalog FILE
//       installs model ID of the catalogue FILE from the hub URL into DIR/ID, with a progress
//       line; stop it with Ctrl+C and run it again to resume.
//   selk-nuvel-dev check ROOT ID --catalog FILE [--runtime LIB]
//       loads ROOT/ID, runs the self-check and prints the time it took.
//   selk-nuvel-dev decide ROOT ID --catalog FILE --rule TEXT --page TEXT [--runtime LIB]
//       prints the score and the action for one page.
//
// The catalogue file is JSON: {"models": [{"id", "revision", "size_label", "embedding_width",
// "files": [{"name", "sha256", "size"} × 4 in catalogue order]}]}. The app itself only ever uses the
// built-in catalogue.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "vantle/nuvel/decision_model.h"
#include "vantle/nuvel/model_files.h"
#include "vantle/nuvel/testing/fake_hub.h"

namespace {

using namespace selk;
namespace json = base::json;

int usage() {
  std::fprintf(
      stderr,
      "usage: selk-nuvel-dev serve-hub DIR --port N\n"
      "       selk-nuvel-dev install ID --root DIR --hub URL --catalog FILE\n"
      "       selk-nuvel-dev check ROOT ID --catalog FILE [--runtime LIB]\n"
      "       selk-nuvel-dev decide ROOT ID --catalog FILE --rule TEXT --page TEXT [--runtime LIB]\n");
  return 2;
}

base::Result<vantle::NuvelCatalog> read_catalog(const std::string& path, const std::string& hub) {
  SELK_ASSIGN_OR_RETURN(std::string text, base::read_file(path));
  SELK_ASSIGN_OR_RETURN(json::Value v, json::parse(text));
  const json::Value* models = v.find("models");
  if (models == nullptr || !models->is_array()) return base::Error(path + ": no \"models\" list");
  vantle::NuvelCatalog catalog;
  catalog.hub_base = hub;
  for (const json::Value& m : models->as_array()) {
    vantle::NuvelCatalogEntry e;
    auto text_of = [&](const json::Value& o, const char* key) -> std::string {
      const json::Value* f = o.find(key);
      return f != nullptr && f->is_string() ? f->as_string() : std::string();
    };
    e.id = text_of(m, "id");
    e.revision = text_of(m, "revision");
    e.size_label = text_of(m, "size_label");
    const json::Value* width = m.find("embedding_width");
    if (width != nullptr && width->kind() == json::Kind::kUint && width->as_uint() <= UINT32_MAX) {
      e.embedding_width = static_cast<uint32_t>(width->as_uint());
    }
    const json::Value* files = m.find("files");
    if (e.id.empty() || files == nullptr || !files->is_array() || files->as_array().size() != 4) {
      return base::Error(path + ": each model needs an \"id\" and four \"files\"");
    }
    for (size_t k = 0; k < 4; ++k) {
      const json::Value& f = files->as_array()[k];
      const json::Value* size = f.find("size");
      if (text_of(f, "name") != vantle::kNuvelFileNames[k] || size == nullptr ||
          size->kind() != json::Kind::kUint) {
        return base::Error(path + ": model " + e.id + " file " + std::to_string(k + 1) + " must be " +
                           std::string(vantle::kNuvelFileNames[k]) + " with a \"size\"");
      }
      e.files[k] = {text_of(f, "name"), text_of(f, "sha256"), size->as_uint()};
    }
    catalog.entries.push_back(std::move(e));
  }
  return catalog;
}

// The value after `flag` in args, or empty.
std::string option(const std::vector<std::string>& args, const std::string& flag) {
  for (size_t k = 0; k + 1 < args.size(); ++k) {
    if (args[k] == flag) return args[k + 1];
  }
  return "";
}

int serve_hub(const std::vector<std::string>& args) {
  const std::string port_text = option(args, "--port");
  if (args.size() < 2 || port_text.empty() || port_text.size() > 5 ||
      port_text.find_first_not_of("0123456789") != std::string::npos || std::stoul(port_text) > 65535) {
    return usage();
  }
  auto hub = vantle::testing::start_fake_hub(args[1], nullptr, static_cast<uint16_t>(std::stoul(port_text)));
  if (!hub.ok()) {
    std::fprintf(stderr, "selk-nuvel-dev: %s\n", hub.error().message().c_str());
    return 1;
  }
  std::printf("serving %s on %s\n", args[1].c_str(), (*hub)->url("/").c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int install(const std::vector<std::string>& args) {
  const std::string root = option(args, "--root"), hub = option(args, "--hub"),
                    catalog_path = option(args, "--catalog");
  if (args.size() < 2 || root.empty() || hub.empty() || catalog_path.empty()) return usage();
  base::Result<vantle::NuvelCatalog> catalog = read_catalog(catalog_path, hub);
  if (!catalog.ok()) {
    std::fprintf(stderr, "selk-nuvel-dev: %s\n", catalog.error().message().c_str());
    return 1;
  }
  base::Result<vantle::NuvelCatalogEntry> entry = vantle::nuvel_model_catalog(args[1], *catalog);
  if (!entry.ok()) {
    std::fprintf(stderr, "selk-nuvel-dev: %s\n", entry.error().message().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  base::Status s = vantle::install_nuvel_model(*entry, root,
                                               [](uint64_t done, uint64_t total) {
                                                 std::fprintf(stderr, "\r%llu / %llu bytes",
                                                              static_cast<unsigned long long>(done),
                                                              static_cast<unsigned long long>(total));
                                               },
                                               *catalog, {.allow_loopback_http = true});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "\n");
  if (!s.ok()) {
    std::fprintf(stderr, "selk-nuvel-dev: %s\n", s.error().message().c_str());
    return 1;
  }
  std::printf("installed %s in %.1f s\n", entry->id.c_str(), seconds);
  return 0;
}

const char* action_word(engine::JudgeAction a) {
  switch (a) {
    case engine::JudgeAction::kCover:
      return "cover";
    case engine::JudgeAction::kNudge:
      return "nudge";
    default:
      return "none";
  }
}

int run_model(const std::vector<std::string>& args, bool decide) {
  const std::string catalog_path = option(args, "--catalog");
  if (args.size() < 3 || catalog_path.empty()) return usage();
  base::Result<vantle::NuvelCatalog> catalog = read_catalog(catalog_path, "");
  if (!catalog.ok()) {
    std::fprintf(stderr, "selk-nuvel-dev: %s\n", catalog.error().message().c_str());
    return 1;
  }
  vantle::NuvelLoaderOptions options;
  options.catalog = *catalog;
  options.runtime_path = option(args, "--runtime");
  vantle::NuvelLoader loader(options);
  const auto start = std::chrono::steady_clock::now();
  if (!decide) {
    base::Status s = loader.ensure_loaded(args[1], args[2]);
    if (!s.ok()) {
      std::fprintf(stderr, "selk-nuvel-dev: %s\n", s.error().message().c_str());
      return 1;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("loaded and checked %s in %.1f ms\n", args[2].c_str(), ms);
    return 0;
  }
  base::Result<vantle::NuvelModelRef> model = loader.load(args[1], args[2]);
  if (!model.ok()) {
    std::fprintf(stderr, "selk-nuvel-dev: %s\n", model.error().message().c_str());
    return 1;
  }
  auto held = (*model)->lock();
  base::Result<float> score = vantle::nuvel_run(*held, option(args, "--page"), option(args, "--rule"));
  if (!score.ok()) {
    std::fprintf(stderr, "selk-nuvel-dev: %s\n", score.error().message().c_str());
    return 1;
  }
  std::printf("score %.6f action %s\n", static_cast<double>(*score),
              action_word(vantle::nuvel_judgment(*score).action));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] == "serve-hub") return serve_hub(args);
  if (args[0] == "install") return install(args);
  if (args[0] == "check") return run_model(args, false);
  if (args[0] == "decide") return run_model(args, true);
  return usage();
}
