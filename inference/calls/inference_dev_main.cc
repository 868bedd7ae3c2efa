// selk-inference-dev: a development program for the model calls.
//
//   selk-inference-dev llm-test --provider P --model M [--endpoint URL] [--key-file F]
//                               [--output json|tools] [--fake COLOUR]
//       runs the language-model provider test and prints {"ok": ...}.
//   selk-inference-dev preview --intention TEXT [--strictness W] [--tools] [--chat]
//       prints the prompt preview of the settings screen.
//   selk-inference-dev decide-test --provider P [--model M] [--endpoint URL] [--key-file F]
//                                  [--household URL --seat S --token-file F] [--fake]
//       runs the decider's connection test and prints its JSON.
//
// Keys and device tokens are read from files (trimmed), never from the command line. With --fake
// the program stands up the tests' fake provider or decider on 127.0.0.1 and sends there instead
// of the endpoint (or the household address); by hand it reaches a model server on loopback or a
// real provider.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/unicode.h"
#include "inference/calls/decider_client.h"
#include "inference/calls/llm_judge.h"
#include "inference/calls/llm_prompt.h"
#include "inference/calls/llm_provider_check.h"
#include "inference/calls/testing/fake_model_servers.h"

namespace {

using namespace selk;
namespace json = base::json;

int usage() {
  std::fprintf(
      stderr,
      "usage: selk-inference-dev llm-test --provider P --model M [--endpoint URL] [--key-file F]\n"
      "                                   [--output json|tools] [--fake COLOUR]\n"
      "       selk-inference-dev preview --intention TEXT [--strictness W] [--tools] [--chat]\n"
      "       selk-inference-dev decide-test --provider P [--model M] [--endpoint URL] [--key-file F]\n"
      "                                      [--household URL --seat S --token-file F] [--fake]\n");
  return 2;
}

std::optional<std::string> option(const std::vector<std::string>& args, const std::string& flag) {
  for (size_t k = 0; k + 1 < args.size(); ++k) {
    if (args[k] == flag) return args[k + 1];
  }
  return std::nullopt;
}

bool has_flag(const std::vector<std::string>& args, const std::string& flag) {
  for (const std::string& a : args) {
    if (a == flag) return true;
  }
  return false;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "selk-inference-dev: %s\n", text.c_str());
  return 1;
}

base::Result<std::string> secret_from(const std::optional<std::string>& path) {
  if (!path) return std::string();
  SELK_ASSIGN_OR_RETURN(std::string text, base::read_file(*path, 64 * 1024));
  return std::string(base::trim_white_space(text));
}

void print(const json::Value& value) { std::printf("%s\n", json::to_pretty_text(value).c_str()); }

int llm_test(const std::vector<std::string>& args) {
  std::optional<std::string> provider = option(args, "--provider");
  std::optional<std::string> model = option(args, "--model");
  if (!provider || !model) return usage();
  inference::ByokConfig settings;
  settings.provider = *provider;
  settings.model = *model;
  settings.endpoint = option(args, "--endpoint").value_or("");
  const std::string output = option(args, "--output").value_or("json");
  std::optional<inference::OutputStyle> style = json::enum_from_text<inference::OutputStyle>(output);
  if (!style) return fail("--output takes json or tools");
  settings.output = *style;
  base::Result<std::string> key = secret_from(option(args, "--key-file"));
  if (!key.ok()) return fail(key.error().message());
  settings.api_key = *key;

  std::unique_ptr<base::http::LoopbackHttpServer> fake;
  if (std::optional<std::string> colour = option(args, "--fake")) {
    base::Result<std::unique_ptr<base::http::LoopbackHttpServer>> started =
        inference::start_fake_llm_provider(*colour);
    if (!started.ok()) return fail(started.error().message());
    fake = std::move(started).value();
    settings.endpoint = fake->url(provider == "anthropic" ? "" : "/v1");
  }
  base::Result<std::shared_ptr<inference::LlmJudge>> judge = inference::new_llm_judge(settings);
  if (!judge.ok()) {
    print(inference::llm_test_answer(judge.error()));
    return 1;
  }
  const base::Status outcome = inference::test_llm_provider(**judge);
  print(inference::llm_test_answer(outcome));
  return outcome.ok() ? 0 : 1;
}

int preview(const std::vector<std::string>& args) {
  std::optional<std::string> intention = option(args, "--intention");
  if (!intention) return usage();
  std::printf("%s\n", inference::render_prompt_preview(*intention, option(args, "--strictness"),
                                                       has_flag(args, "--tools"), has_flag(args, "--chat"),
                                                       base::SystemClock::instance().now_ms(), true)
                          .c_str());
  return 0;
}

int decide_test(const std::vector<std::string>& args) {
  std::optional<std::string> provider_name = option(args, "--provider");
  if (!provider_name) return usage();
  std::optional<inference::DeciderProvider> provider =
      json::enum_from_text<inference::DeciderProvider>(*provider_name);
  if (!provider) return fail("unknown decider provider: " + *provider_name);
  inference::DeciderConfig config = inference::default_decider_config();
  config.provider = *provider;
  if (std::optional<std::string> model = option(args, "--model")) config.model = *model;
  config.endpoint = option(args, "--endpoint").value_or("");
  base::Result<std::string> key = secret_from(option(args, "--key-file"));
  if (!key.ok()) return fail(key.error().message());
  config.api_key = *key;

  std::optional<std::string> household = option(args, "--household");
  std::unique_ptr<base::http::LoopbackHttpServer> fake;
  if (has_flag(args, "--fake")) {
    base::Result<std::unique_ptr<base::http::LoopbackHttpServer>> started = inference::start_fake_decider();
    if (!started.ok()) return fail(started.error().message());
    fake = std::move(started).value();
    if (household) {
      household = fake->url("");
    } else {
      config.endpoint = fake->url("/v1");
    }
  }
  base::Result<std::shared_ptr<inference::DeciderClient>> client = base::Error("");
  if (household) {
    std::optional<std::string> seat = option(args, "--seat");
    base::Result<std::string> token = secret_from(option(args, "--token-file"));
    if (!seat || !token.ok()) return token.ok() ? usage() : fail(token.error().message());
    client = inference::new_household_decider_client(config, {*household, *seat, *token});
  } else {
    client = inference::new_direct_decider_client(config);
  }
  if (!client.ok()) {
    print(json::Object{{"ok", false}, {"error", client.error().message()}, {"code", client.error().code()}});
    return 1;
  }
  const json::Value result = inference::test_decider(**client);
  print(result);
  const json::Value* ok = result.find("ok");
  return ok != nullptr && ok->is_bool() && ok->as_bool() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "llm-test") return llm_test(args);
  if (command == "preview") return preview(args);
  if (command == "decide-test") return decide_test(args);
  return usage();
}
