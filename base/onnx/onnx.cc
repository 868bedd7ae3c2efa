#include "base/onnx/onnx.h"

#include <onnxruntime_c_api.h>

#include "base/mutex.h"
#include "base/onnx/ort_path.h"
#include "base/os/shared_library.h"
#include "base/path.h"

namespace selk::base::onnx {

namespace {

// A status turned into the runtime's sentence, and released.
Status take(const OrtApi& api, OrtStatus* status) {
  if (status == nullptr) return ok_status();
  std::string message = std::string("onnxruntime: ") + api.GetErrorMessage(status);
  api.ReleaseStatus(status);
  return Error(std::move(message));
}

// Owns one runtime object of type T, released by the API's function for it.
template <typename T>
class Owned {
 public:
  using Release = void (*)(T*);
  explicit Owned(Release release) : release_(release) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p_ != nullptr) release_(p_);
  }
  T** out() { return &p_; }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }

 private:
  Release release_;
  T* p_ = nullptr;
};

base::Mutex environment_mu;
// The library once loaded (the first path wins), and the process's environment once made. Both
// stay until the process ends and are never released: ONNX Runtime keeps threads and process-wide
// state of its own, is not made to be unloaded, and wants one environment per process, not one
// made again each time the last model goes.
os::SharedLibrary* loaded_library GUARDED_BY(environment_mu) = nullptr;
std::shared_ptr<Environment>* environment GUARDED_BY(environment_mu) = nullptr;

ONNXTensorElementDataType ort_type(ElementType t) {
  switch (t) {
    case ElementType::kFloat32:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case ElementType::kInt64:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    case ElementType::kOther:
      break;
  }
  return ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

size_t element_size(ElementType t) { return t == ElementType::kInt64 ? 8 : 4; }

Status apply(const OrtApi& api, const SessionOptions& options, OrtSessionOptions* o) {
  SELK_TRY(take(api, api.SetIntraOpNumThreads(o, options.intra_op_threads)));
  SELK_TRY(take(api, api.SetInterOpNumThreads(o, options.inter_op_threads)));
  SELK_TRY(take(api, api.SetSessionExecutionMode(o, options.sequential ? ORT_SEQUENTIAL : ORT_PARALLEL)));
  for (const auto& [key, value] : options.config_entries) {
    SELK_TRY(take(api, api.AddSessionConfigEntry(o, key.c_str(), value.c_str())));
  }
  GraphOptimizationLevel level = ORT_ENABLE_BASIC;
  switch (options.optimization) {
    case GraphOptimization::kDisabled:
      level = ORT_DISABLE_ALL;
      break;
    case GraphOptimization::kBasic:
      level = ORT_ENABLE_BASIC;
      break;
    case GraphOptimization::kExtended:
      level = ORT_ENABLE_EXTENDED;
      break;
    case GraphOptimization::kAll:
      level = ORT_ENABLE_ALL;
      break;
  }
  return take(api, api.SetSessionGraphOptimizationLevel(o, level));
}

}  // namespace

Result<std::shared_ptr<Environment>> Environment::shared(const std::string& library_path) {
  base::MutexLock lock(environment_mu);
  if (environment != nullptr) return *environment;
  if (loaded_library == nullptr) {
    SELK_ASSIGN_OR_RETURN(os::SharedLibrary library, os::SharedLibrary::open(library_path));
    if (library.symbol("OrtGetApiBase") == nullptr) {
      return Error(library_path + ": not an ONNX Runtime library (no OrtGetApiBase)");
    }
    loaded_library = new os::SharedLibrary(std::move(library));
  }
  using GetApiBase = const OrtApiBase* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(loaded_library->symbol("OrtGetApiBase"));
  if (get_base == nullptr) return Error(library_path + ": not an ONNX Runtime library (no OrtGetApiBase)");
  const OrtApi* api = get_base()->GetApi(ORT_API_VERSION);
  if (api == nullptr) {
    return Error(library_path + ": ONNX Runtime too old for API version " + std::to_string(ORT_API_VERSION));
  }
  OrtEnv* env = nullptr;
  SELK_TRY(take(*api, api->CreateEnv(ORT_LOGGING_LEVEL_FATAL, "Selk", &env)));
  environment = new std::shared_ptr<Environment>(new Environment(api, env));
  return *environment;
}

Environment::~Environment() {
  if (env_ != nullptr) api_->ReleaseEnv(env_);
}

std::string default_runtime_path() { return join_path(os::executable_directory(), kRuntimeFileName); }

Session::Session(std::shared_ptr<Environment> env, OrtSession* session)
    : env_(std::move(env)), session_(session) {}
Session::Session(Session&& other) noexcept
    : env_(std::move(other.env_)),
      session_(std::exchange(other.session_, nullptr)),
      input_names_(std::move(other.input_names_)),
      output_names_(std::move(other.output_names_)) {}
Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    if (session_ != nullptr) env_->api().ReleaseSession(session_);
    env_ = std::move(other.env_);
    session_ = std::exchange(other.session_, nullptr);
    input_names_ = std::move(other.input_names_);
    output_names_ = std::move(other.output_names_);
  }
  return *this;
}
Session::~Session() {
  if (session_ != nullptr) env_->api().ReleaseSession(session_);
}

Status Session::read_names() {
  const OrtApi& api = env_->api();
  OrtAllocator* allocator = nullptr;
  SELK_TRY(take(api, api.GetAllocatorWithDefaultOptions(&allocator)));
  size_t n = 0;
  for (int pass = 0; pass < 2; ++pass) {
    SELK_TRY(take(
        api, pass == 0 ? api.SessionGetInputCount(session_, &n) : api.SessionGetOutputCount(session_, &n)));
    for (size_t k = 0; k < n; ++k) {
      char* name = nullptr;
      SELK_TRY(take(api, pass == 0 ? api.SessionGetInputName(session_, k, allocator, &name)
                                   : api.SessionGetOutputName(session_, k, allocator, &name)));
      (pass == 0 ? input_names_ : output_names_).push_back(name);
      (void)take(api, api.AllocatorFree(allocator, name));
    }
  }
  return ok_status();
}

Result<Session> Session::from_file(std::shared_ptr<Environment> env, const std::string& path,
                                   const SessionOptions& options) {
  const OrtApi& api = env->api();
  Owned<OrtSessionOptions> o(api.ReleaseSessionOptions);
  SELK_TRY(take(api, api.CreateSessionOptions(o.out())));
  SELK_TRY(apply(api, options, o.get()));
  const std::basic_string<ORTCHAR_T> native = ort_path(path);
  OrtSession* session = nullptr;
  SELK_TRY(take(api, api.CreateSession(env->env(), native.c_str(), o.get(), &session)));
  Session s(std::move(env), session);
  SELK_TRY(s.read_names());
  return s;
}

Result<Session> Session::from_bytes(std::shared_ptr<Environment> env, std::string_view bytes,
                                    const SessionOptions& options) {
  const OrtApi& api = env->api();
  Owned<OrtSessionOptions> o(api.ReleaseSessionOptions);
  SELK_TRY(take(api, api.CreateSessionOptions(o.out())));
  SELK_TRY(apply(api, options, o.get()));
  OrtSession* session = nullptr;
  SELK_TRY(take(api, api.CreateSessionFromArray(env->env(), bytes.data(), bytes.size(), o.get(), &session)));
  Session s(std::move(env), session);
  SELK_TRY(s.read_names());
  return s;
}

Result<std::vector<Output>> Session::run(const std::vector<Input>& inputs,
                                         const std::vector<std::string>& outputs) const {
  const OrtApi& api = env_->api();
  Owned<OrtMemoryInfo> memory(api.ReleaseMemoryInfo);
  SELK_TRY(take(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, memory.out())));
  struct Values {
    const OrtApi& api;
    std::vector<OrtValue*> v;
    ~Values() {
      for (OrtValue* x : v) {
        if (x != nullptr) api.ReleaseValue(x);
      }
    }
  };
  Values in{api, {}};
  std::vector<const char*> in_names;
  for (const Input& input : inputs) {
    if (input.type == ElementType::kOther)
      return Error("onnx: input `" + input.name + "` has no supported type");
    size_t count = 1;
    for (int64_t d : input.shape) {
      if (d < 0) return Error("onnx: input `" + input.name + "` has a negative dimension");
      count *= static_cast<size_t>(d);
    }
    if (count * element_size(input.type) != input.bytes) {
      return Error("onnx: input `" + input.name + "` holds " + std::to_string(input.bytes) +
                   " bytes, not its shape's " + std::to_string(count * element_size(input.type)));
    }
    OrtValue* value = nullptr;
    // The runtime reads the buffer only; its API takes it without const.
    SELK_TRY(take(api, api.CreateTensorWithDataAsOrtValue(memory.get(), const_cast<void*>(input.data),
                                                          input.bytes, input.shape.data(), input.shape.size(),
                                                          ort_type(input.type), &value)));
    in.v.push_back(value);
    in_names.push_back(input.name.c_str());
  }
  const std::vector<std::string>& wanted = outputs.empty() ? output_names_ : outputs;
  std::vector<const char*> out_names;
  for (const std::string& n : wanted) out_names.push_back(n.c_str());
  Values out{api, std::vector<OrtValue*>(wanted.size(), nullptr)};
  SELK_TRY(take(api, api.Run(session_, nullptr, in_names.data(), in.v.data(), in.v.size(), out_names.data(),
                             out_names.size(), out.v.data())));
  std::vector<Output> result;
  for (size_t k = 0; k < wanted.size(); ++k) {
    Output o;
    o.name = wanted[k];
    int is_tensor = 0;
    SELK_TRY(take(api, api.IsTensor(out.v[k], &is_tensor)));
    if (!is_tensor) {
      result.push_back(std::move(o));
      continue;
    }
    Owned<OrtTensorTypeAndShapeInfo> info(api.ReleaseTensorTypeAndShapeInfo);
    SELK_TRY(take(api, api.GetTensorTypeAndShape(out.v[k], info.out())));
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    SELK_TRY(take(api, api.GetTensorElementType(info.get(), &type)));
    size_t dims = 0;
    SELK_TRY(take(api, api.GetDimensionsCount(info.get(), &dims)));
    o.shape.resize(dims);
    SELK_TRY(take(api, api.GetDimensions(info.get(), o.shape.data(), dims)));
    SELK_TRY(take(api, api.GetTensorShapeElementCount(info.get(), &o.count)));
    o.type = type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT   ? ElementType::kFloat32
             : type == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 ? ElementType::kInt64
                                                           : ElementType::kOther;
    if (o.type == ElementType::kFloat32 && o.count > 0) {
      void* data = nullptr;
      SELK_TRY(take(api, api.GetTensorMutableData(out.v[k], &data)));
      const float* f = static_cast<const float*>(data);
      o.values.assign(f, f + o.count);
    }
    result.push_back(std::move(o));
  }
  return result;
}

}  // namespace selk::base::onnx
