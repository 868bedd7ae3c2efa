// The engine's entry points for the web page, compiled to WebAssembly. Each takes and gives JSON
// texts (engine/page_functions.h); api.js turns them into the page's functions, which take and give
// objects and throw the engine's sentence on failure.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <memory>
#include <string>

#include "engine/page_functions.h"

namespace {

using emscripten::val;

// {ok: true, value} or {ok: false, error}; JavaScript throws, C++ does not.
val answer(const selk::base::Result<std::string>& r) {
  val out = val::object();
  out.set("ok", r.ok());
  if (r.ok()) {
    out.set("value", *r);
  } else {
    out.set("error", r.error().message());
  }
  return out;
}

val compile_pact_json(const std::string& plain) { return answer(selk::engine::compile_pact_text(plain)); }
val describe_pact_json(const std::string& pact) { return answer(selk::engine::describe_pact_text(pact)); }
val verify_ledger_json(const std::string& jsonl) { return answer(selk::engine::verify_ledger_text(jsonl)); }

// An engine of the web preview; JavaScript releases it with delete().
class PreviewHandle {
 public:
  explicit PreviewHandle(std::unique_ptr<selk::engine::PreviewEngine> engine) : engine_(std::move(engine)) {}
  std::string export_ledger() const { return engine_->export_ledger(); }

 private:
  std::unique_ptr<selk::engine::PreviewEngine> engine_;
};

val create_engine_json(const std::string& pact) {
  auto engine = selk::engine::PreviewEngine::create(pact);
  val out = val::object();
  out.set("ok", engine.ok());
  if (engine.ok()) {
    out.set("engine", val(std::make_shared<PreviewHandle>(std::move(*engine))));
  } else {
    out.set("error", engine.error().message());
  }
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(selk_engine) {
  emscripten::class_<PreviewHandle>("PreviewEngine")
      .smart_ptr<std::shared_ptr<PreviewHandle>>("PreviewEngineHandle")
      .function("export_ledger", &PreviewHandle::export_ledger);
  emscripten::function("compile_pact_json", &compile_pact_json);
  emscripten::function("describe_pact_json", &describe_pact_json);
  emscripten::function("verify_ledger_json", &verify_ledger_json);
  emscripten::function("create_engine_json", &create_engine_json);
}
