// The part of ONNX Runtime's C API the program uses, loaded at run time: the library, the one
// process-wide environment "Selk", sessions from a file (external data beside it) or from bytes,
// f32 and i64 input tensors over the caller's buffers, outputs by name or position.
//
// Every ONNX Runtime status becomes an Error with the runtime's message ("onnxruntime: {message}")
// and is released; every runtime object is owned by a class that releases it. Nothing else in the
// program calls ONNX Runtime. Loading fails with "{path}: {the system's reason}" for a missing
// library and "{path}: ONNX Runtime too old for API version N" when the library lacks the API.
//
// Threads: the runtime and the environment may be used from any thread; a Session may run on
// several threads at once (ONNX Runtime allows it); the input buffers must outlive the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

struct OrtApi;
struct OrtEnv;
struct OrtSession;

namespace selk::base::onnx {

// The process's environment "Selk" over a loaded runtime.
class Environment {
 public:
  // Loads the library at `library_path` and creates the environment, once per process: every
  // later call gets the same environment, also after every session and holder has gone (the library
  // and the environment stay until the process ends; later paths are not used). A failed load or
  // creation is not kept: the next call tries again.
  [[nodiscard]] static Result<std::shared_ptr<Environment>> shared(const std::string& library_path);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  const OrtApi& api() const { return *api_; }
  OrtEnv* env() const { return env_; }

 private:
  Environment(const OrtApi* api, OrtEnv* env) : api_(api), env_(env) {}
  const OrtApi* api_;
  OrtEnv* env_;
};

// Where the program loads the runtime from: the library file beside its executable
// (onnxruntime.dll, libonnxruntime.so).
std::string default_runtime_path();

enum class GraphOptimization { kDisabled, kBasic, kExtended, kAll };

struct SessionOptions {
  int intra_op_threads = 1;
  int inter_op_threads = 1;
  bool sequential = true;
  // Session configuration entries, added in this order.
  std::vector<std::pair<std::string, std::string>> config_entries;
  GraphOptimization optimization = GraphOptimization::kBasic;
};

enum class ElementType { kFloat32, kInt64, kOther };

// An input over the caller's buffer: `data` holds the product of `shape` elements of `type`.
struct Input {
  std::string name;
  ElementType type = ElementType::kFloat32;
  std::vector<int64_t> shape;
  const void* data = nullptr;
  size_t bytes = 0;
};

struct Output {
  std::string name;
  ElementType type = ElementType::kOther;
  std::vector<int64_t> shape;
  size_t count = 0;           // number of elements
  std::vector<float> values;  // the elements when type is kFloat32
};

class Session {
 public:
  [[nodiscard]] static Result<Session> from_file(std::shared_ptr<Environment> env, const std::string& path,
                                                 const SessionOptions& options);
  [[nodiscard]] static Result<Session> from_bytes(std::shared_ptr<Environment> env, std::string_view bytes,
                                                  const SessionOptions& options);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  const std::vector<std::string>& input_names() const { return input_names_; }
  const std::vector<std::string>& output_names() const { return output_names_; }

  // Runs on `inputs` and gives the outputs named (or, for an empty list, all outputs in order).
  // An unknown or missing input, a wrong element type or shape, and an unknown output name fail with
  // the runtime's message; an input whose buffer does not hold its shape fails before the run.
  [[nodiscard]] Result<std::vector<Output>> run(const std::vector<Input>& inputs,
                                                const std::vector<std::string>& outputs = {}) const;

 private:
  Session(std::shared_ptr<Environment> env, OrtSession* session);
  Status read_names();
  std::shared_ptr<Environment> env_;
  OrtSession* session_ = nullptr;
  std::vector<std::string> input_names_, output_names_;
};

}  // namespace selk::base::onnx
