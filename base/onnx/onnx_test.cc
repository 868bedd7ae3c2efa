#include "base/onnx/onnx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/onnx/testing/test_runtime.h"
#include "base/os/shared_library.h"

namespace selk::base::onnx {
namespace {

using testing::runtime_path;
using testing::test_model;

std::shared_ptr<Environment> environment() {
  Result<std::shared_ptr<Environment>> env = Environment::shared(runtime_path());
  EXPECT_TRUE(env.ok()) << env.error().message();
  return env.ok() ? *env : nullptr;
}

// The options the on-device decision model uses.
SessionOptions decision_options() {
  SessionOptions o;
  o.intra_op_threads = 2;
  o.inter_op_threads = 1;
  o.config_entries = {{"session.intra_op.allow_spinning", "0"}, {"session.inter_op.allow_spinning", "0"}};
  return o;
}

struct AdapterInputs {
  std::vector<float> x = {1, 2, 3, 4, 5, 6};
  std::vector<int64_t> n = {10, 20};
  std::vector<Input> inputs() const {
    return {{"x", ElementType::kFloat32, {2, 3}, x.data(), x.size() * sizeof(float)},
            {"n", ElementType::kInt64, {2}, n.data(), n.size() * sizeof(int64_t)}};
  }
};

TEST(OnnxTest, AModelWithExternalDataAnswersItsKnownOutputs) {
  auto env = environment();
  ASSERT_TRUE(env);
  Result<Session> s = Session::from_file(env, test_model("adapter.onnx"), decision_options());
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->input_names(), (std::vector<std::string>{"x", "n"}));
  EXPECT_EQ(s->output_names(), (std::vector<std::string>{"y", "m"}));
  AdapterInputs in;
  Result<std::vector<Output>> out = s->run(in.inputs());
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].type, ElementType::kFloat32);
  EXPECT_EQ((*out)[0].shape, (std::vector<int64_t>{2, 2}));
  EXPECT_EQ((*out)[0].values, (std::vector<float>{18, 21, 37, 44.5f}));
  EXPECT_EQ((*out)[1].type, ElementType::kInt64);
  EXPECT_EQ((*out)[1].count, 2u);
  EXPECT_TRUE((*out)[1].values.empty());
  // One output by name.
  Result<std::vector<Output>> y = s->run(in.inputs(), {"y"});
  ASSERT_TRUE(y.ok()) << y.error().message();
  ASSERT_EQ(y->size(), 1u);
  EXPECT_EQ((*y)[0].values[3], 44.5f);
}

TEST(OnnxTest, BadInputsAndOutputsGiveErrorTexts) {
  auto env = environment();
  ASSERT_TRUE(env);
  Result<Session> s = Session::from_file(env, test_model("adapter.onnx"), {});
  ASSERT_TRUE(s.ok()) << s.error().message();
  AdapterInputs in;
  std::vector<Input> missing = in.inputs();
  missing.pop_back();
  std::vector<Input> renamed = in.inputs();
  renamed[1].name = "count";
  std::vector<Input> wrong_type = in.inputs();
  wrong_type[1].type = ElementType::kFloat32;
  wrong_type[1].shape = {4};  // the same eight bytes as four floats
  std::vector<Input> short_buffer = in.inputs();
  short_buffer[0].bytes -= 4;
  const std::vector<std::vector<Input>> bad = {missing, renamed, wrong_type, short_buffer};
  for (size_t k = 0; k < bad.size(); ++k) {
    Result<std::vector<Output>> out = s->run(bad[k]);
    ASSERT_FALSE(out.ok()) << k;
    EXPECT_FALSE(out.error().message().empty());
  }
  Result<std::vector<Output>> unknown = s->run(in.inputs(), {"nothing"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message().rfind("onnxruntime: ", 0), 0u) << unknown.error().message();
  Result<Session> garbage = Session::from_bytes(env, "not a model", {});
  ASSERT_FALSE(garbage.ok());
  Result<Session> absent = Session::from_file(env, test_model("absent.onnx"), {});
  ASSERT_FALSE(absent.ok());
}

TEST(OnnxTest, OneEnvironmentServesSeveralSessions) {
  auto a = environment();
  auto b = environment();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.get(), b.get());
  Result<std::string> bytes = read_file(test_model("classifier.onnx"));
  ASSERT_TRUE(bytes.ok());
  Result<Session> one = Session::from_bytes(a, *bytes, {});
  Result<Session> two = Session::from_file(b, test_model("classifier.onnx"), {});
  ASSERT_TRUE(one.ok() && two.ok());
  std::vector<float> grey(3 * 224 * 224, 127.0f);
  const std::vector<Input> in = {
      {"pixels", ElementType::kFloat32, {1, 3, 224, 224}, grey.data(), grey.size() * 4}};
  Result<std::vector<Output>> p = one->run(in);
  Result<std::vector<Output>> q = two->run(in);
  ASSERT_TRUE(p.ok() && q.ok());
  EXPECT_EQ((*p)[0].values, (*q)[0].values);
  EXPECT_GE((*p)[0].values[2], 0.85f);
}

TEST(OnnxTest, TheEnvironmentOutlivesItsLastHolder) {
  std::weak_ptr<Environment> first = environment();
  ASSERT_FALSE(first.expired());  // nobody in this test holds it any more
  auto again = environment();
  EXPECT_EQ(again.get(), first.lock().get());
}

TEST(OnnxTest, AMissingLibraryIsNamed) {
  Result<os::SharedLibrary> missing = os::SharedLibrary::open("/nonexistent/libonnxruntime.so");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("/nonexistent/libonnxruntime.so: ", 0), 0u)
      << missing.error().message();
}

}  // namespace
}  // namespace selk::base::onnx
