// Writes what the native engine gives for the checks of the WebAssembly module's Node test
// (engine/wasm/engine_module_test.mjs), so that the page's engine is held against the app's:
//   compiled.json  compile_pact of the test's guidelines, as the app's codec writes it
//   described.txt  describe_pact of it
//   ledger.jsonl   the export of an engine that recorded a few rule verdicts
// Usage: page_fixture DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/page_functions.h"

namespace {

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int fail(const std::string& what) {
  std::fprintf(stderr, "page_fixture: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: page_fixture DIR");
  const std::string dir = argv[1];
  using namespace selk::engine;

  const char* kGuidelines =
      R"({"mode":"self","intention":"Stay on my coursework.","strictness":"firm","commitment_strength":"firm","clauses":[]})";
  auto compiled = compile_pact_text(kGuidelines);
  if (!compiled.ok()) return fail(compiled.error().message());
  auto described = describe_pact_text(*compiled);
  if (!described.ok()) return fail(described.error().message());

  const char* kRules =
      R"({"mode":"self","intention":"Stay on my coursework.","strictness":"firm","commitment_strength":"firm",)"
      R"("clauses":[{"disposition":"deny","apps":["casino"]},{"disposition":"allow","apps":["editor"]}]})";
  auto pact = compile_pact_text(kRules);
  if (!pact.ok()) return fail(pact.error().message());
  auto preview = PreviewEngine::create(*pact);
  if (!preview.ok()) return fail(preview.error().message());
  Engine& engine = (*preview)->engine();
  const char* kApps[] = {"casino", "editor", "casino", "editor"};
  std::int64_t t = 1'700'000'000'000;
  for (const char* app : kApps) {
    SignalDto s;
    s.timestamp = t;
    s.type = "focus_change";
    s.app = app;
    (void)engine.process_signal(s);
    t += 60'000;
  }
  (void)engine.flush();
  const std::string ledger = (*preview)->export_ledger();
  if (ledger.empty()) return fail("the engine recorded nothing");

  if (!write(dir + "/compiled.json", *compiled) || !write(dir + "/described.txt", *described) ||
      !write(dir + "/ledger.jsonl", ledger)) {
    return fail("cannot write into " + dir);
  }
  return 0;
}
