#include "vantle/nuvel/image_classifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/onnx/testing/test_runtime.h"
#include "base/path.h"
#include "base/testing/fake_transport.h"
#include "base/testing/temp_dir.h"

namespace selk::vantle {
namespace {

using base::testing::TempDir;

// A frame of one colour; `bgra` stores it blue first.
engine::RawCaptureRef frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b,
                            bool bgra = false) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  for (size_t k = 0; k < px.size(); k += 4) {
    px[k] = bgra ? b : r;
    px[k + 1] = g;
    px[k + 2] = bgra ? r : b;
    px[k + 3] = 255;
  }
  return *engine::RawCapture::create(std::move(px), width, height, bgra);
}

base::onnx::Output scores(std::vector<float> v) {
  base::onnx::Output o;
  o.type = base::onnx::ElementType::kFloat32;
  o.count = v.size();
  o.values = std::move(v);
  return o;
}

// Answers, for a frame whose red value is k, the k-th scores.
ImageClassifier fake(std::vector<std::vector<float>> by_red) {
  return ImageClassifier([by_red](const std::vector<float>& tensor) -> base::Result<base::onnx::Output> {
    return scores(by_red.at(static_cast<size_t>(tensor[0])));
  });
}

TEST(ImageCheckTest, TheHighestFlaggedScoreDecides) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> frames;  // p0, p1, p2 per frame
    engine::JudgeAction action;
    const char* message;
  };
  const Case cases[] = {
      {"0.9 on one display covers",
       {{0, 0, 1}, {0.9f, 0, 0.1f}, {0, 0, 1}},
       engine::JudgeAction::kCover,
       "This image may cross your boundary. Let’s move away."},
      {"exactly 0.85 covers",
       {{0.5f, 0.35f, 0.15f}},
       engine::JudgeAction::kCover,
       "This image may cross your boundary. Let’s move away."},
      {"exactly 0.6 nudges",
       {{0.6f, 0, 0.4f}},
       engine::JudgeAction::kNudge,
       "Take a moment to check what’s on screen."},
      {"0.5999 does nothing", {{0.5999f, 0, 0.4001f}}, engine::JudgeAction::kNone, ""},
      {"grey does nothing", {{0, 0, 1}}, engine::JudgeAction::kNone, ""},
  };
  for (const Case& c : cases) {
    std::vector<engine::RawCaptureRef> frames;
    for (size_t k = 0; k < c.frames.size(); ++k)
      frames.push_back(frame(224, 224, static_cast<uint8_t>(k), 0, 0));
    base::Result<engine::Judgment> j = local_image_check(fake(c.frames), frames);
    ASSERT_TRUE(j.ok()) << c.name << ": " << j.error().message();
    EXPECT_EQ(j->action, c.action) << c.name;
    EXPECT_EQ(j->message, c.message) << c.name;
    EXPECT_EQ(j->note, "") << c.name;
  }
}

TEST(ImageCheckTest, MissingAndIncompleteFramesFail) {
  const ImageClassifier classifier = fake({{0, 0, 1}, {0, 0, 1}});
  base::Result<engine::Judgment> none = local_image_check(classifier, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "Local checks need screen capture permission.");
  base::Result<engine::Judgment> zero = local_image_check(
      classifier, {frame(224, 224, 0, 0, 0), frame(0, 10, 0, 0, 0), frame(224, 224, 1, 0, 0)});
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().message(), "Incomplete local capture.");
}

TEST(ImageCheckTest, TheModelsOutputIsChecked) {
  struct Case {
    const char* name;
    base::Result<base::onnx::Output> output;
    const char* error;  // null: accepted
  };
  base::onnx::Output int64 = scores({0, 0, 1});
  int64.type = base::onnx::ElementType::kInt64;
  int64.values.clear();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"sum 1.0009 accepted", scores({0.5f, 0.2f, 0.3009f}), nullptr},
      {"sum 1.002 refused", scores({0.5f, 0.2f, 0.302f}), "Invalid local confidence scores."},
      {"NaN refused", scores({nan, 0.0f, 1.0f}), "Invalid local confidence scores."},
      {"negative refused", scores({-0.01f, 0.01f, 1.0f}), "Invalid local confidence scores."},
      {"above one refused", scores({1.01f, 0.0f, -0.01f}), "Invalid local confidence scores."},
      {"four values", scores({0.25f, 0.25f, 0.25f, 0.25f}), "Unexpected local class count."},
      {"int64 output", int64, "Unexpected local model output."},
      {"failed run", base::Error("onnxruntime: boom"), "Local image check failed."},
  };
  for (const Case& c : cases) {
    const ImageClassifier classifier([&c](const std::vector<float>&) { return c.output; });
    base::Result<std::array<float, 3>> p = classify_image(classifier, std::vector<float>(3 * 224 * 224));
    if (c.error == nullptr) {
      EXPECT_TRUE(p.ok()) << c.name;
    } else {
      ASSERT_FALSE(p.ok()) << c.name;
      EXPECT_EQ(p.error().message(), c.error) << c.name;
    }
  }
}

float at(const std::vector<float>& t, int plane, int row, int col) {
  return t[static_cast<size_t>(plane) * 224 * 224 + static_cast<size_t>(row) * 224 +
           static_cast<size_t>(col)];
}

TEST(ImageTensorTest, ChannelOrderDoesNotChangeTheTensor) {
  const std::vector<float> rgb = image_tensor(*frame(300, 200, 10, 20, 30, false));
  const std::vector<float> bgr = image_tensor(*frame(300, 200, 10, 20, 30, true));
  EXPECT_EQ(rgb, bgr);
  EXPECT_EQ(at(rgb, 0, 5, 5), 10.0f);
  EXPECT_EQ(at(rgb, 1, 5, 5), 20.0f);
  EXPECT_EQ(at(rgb, 2, 5, 5), 30.0f);
}

// A frame whose value at (row, column) is given; red, green and blue alike.
engine::RawCaptureRef pattern(uint32_t width, uint32_t height,
                              const std::function<uint8_t(uint32_t, uint32_t)>& v) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t k = (static_cast<size_t>(y) * width + x) * 4;
      px[k] = px[k + 1] = px[k + 2] = v(y, x);
    }
  }
  return *engine::RawCapture::create(std::move(px), width, height, false);
}

TEST(ImageTensorTest, TheTriangleFilterMatchesHandComputedValues) {
  // Two rows, 0 and 200, stretched to 224: the ends keep them, the middle rows blend
  // (0.504464 / 0.495536 and back).
  const std::vector<float> tall =
      image_tensor(*pattern(224, 2, [](uint32_t y, uint32_t) { return y == 0 ? 0 : 200; }));
  EXPECT_EQ(at(tall, 0, 0, 7), 0.0f);
  EXPECT_EQ(at(tall, 0, 111, 7), 99.0f);
  EXPECT_EQ(at(tall, 0, 112, 7), 101.0f);
  EXPECT_EQ(at(tall, 0, 223, 7), 200.0f);
  // 448 columns alternating 0 and 100, halved: weights 1/8, 3/8, 3/8, 1/8 inside, cut at the edges.
  const std::vector<float> wide =
      image_tensor(*pattern(448, 448, [](uint32_t, uint32_t x) { return x % 2 ? 100 : 0; }));
  EXPECT_EQ(at(wide, 1, 3, 0), 43.0f);    // 0.75·0 + 0.75·100 + 0.25·0 over 1.75
  EXPECT_EQ(at(wide, 1, 3, 100), 50.0f);  // 0.125·100 + 0.375·0 + 0.375·100 + 0.125·0
  EXPECT_EQ(at(wide, 1, 3, 223), 57.0f);  // 0.25·100 + 0.75·0 + 0.75·100 over 1.75
  // 3 × 2: upsampled both ways; the corners keep their pixels.
  const std::vector<float> tiny = image_tensor(
      *pattern(3, 2, [](uint32_t y, uint32_t x) { return static_cast<uint8_t>(y * 100 + x * 10); }));
  EXPECT_EQ(at(tiny, 2, 0, 0), 0.0f);
  EXPECT_EQ(at(tiny, 2, 0, 223), 20.0f);
  EXPECT_EQ(at(tiny, 2, 223, 0), 100.0f);
  EXPECT_EQ(at(tiny, 2, 223, 223), 120.0f);
}

// The self-made classifier as the pinned model.
class ImageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = *base::read_file(base::onnx::testing::test_model("classifier.onnx"));
    setup_.runtime_path = base::onnx::testing::runtime_path();
    setup_.pins = {"https://hub.example/onnx/image-safety-classifier-xs.onnx",
                   base::hex_lower(base::sha256(model_)), model_.size()};
  }
  std::string copy(std::string_view name) const { return base::join_path(folder_.path(), name); }

  TempDir folder_;
  std::string model_;
  ImageModelSetup setup_;
};

TEST_F(ImageModelTest, AShortWorkingCopyIsRepairedFromTheRecoveryCopy) {
  ASSERT_TRUE(base::write_file_atomically(copy(kImageModelFile), model_.substr(0, model_.size() - 1)).ok());
  ASSERT_TRUE(base::write_file_atomically(copy(kImageRecoveryFile), model_).ok());
  base::Result<ImageClassifierRef> c = open_image_classifier(folder_.path(), setup_);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(*base::read_file(copy(kImageModelFile)), model_);
  EXPECT_TRUE(image_startup_check(**c).ok());
  base::Result<engine::Judgment> red = local_image_check(**c, {frame(640, 480, 255, 0, 0)});
  ASSERT_TRUE(red.ok()) << red.error().message();
  EXPECT_EQ(red->action, engine::JudgeAction::kCover);
  EXPECT_TRUE(check_image_model(folder_.path(), setup_).ok());
}

TEST_F(ImageModelTest, MissingOrWrongCopiesAreRefused) {
  base::Result<ImageClassifierRef> none = open_image_classifier(folder_.path(), setup_);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "Open Settings → Decision model and download the on-device model again.");
  std::string flipped = model_;
  flipped[10] ^= 1;
  ASSERT_TRUE(base::write_file_atomically(copy(kImageModelFile), flipped).ok());
  base::Result<std::string> wrong = read_verified_model_file(folder_.path(), kImageModelFile, setup_.pins);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(
      wrong.error().message(),
      "Model verification failed. Open Settings → Decision model and download the on-device model again.");
  base::Result<ImageClassifierRef> garbage = load_image_classifier("not a model", setup_);
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().message(),
            "Unable to open the local model. Open Settings → Decision model and download the on-device model "
            "again.");
}

TEST_F(ImageModelTest, ADownloadStoresBothCopiesOnlyWhenEverythingPasses) {
  auto fake = std::make_shared<base::http::FakeTransport>();
  setup_.downloader.transport = fake;
  // A final address on plain http writes nothing.
  fake->push(302, "", {{"location", "http://cdn.example/model.onnx"}});
  base::Status plain = download_image_model(folder_.path(), setup_);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message(), "The download needs a secure connection.");
  // An error status.
  fake->push(404, "");
  base::Status missing = download_image_model(folder_.path(), setup_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Could not reach the model host. Check your connection and try again.");
  // A model that puts grey in class 0 is never stored.
  const std::string grey0 = *base::read_file(base::onnx::testing::test_model("classifier-grey-class0.onnx"));
  ImageModelSetup other = setup_;
  other.pins.sha256 = base::hex_lower(base::sha256(grey0));
  other.pins.size = grey0.size();
  fake->push(200, grey0);
  base::Status refused = download_image_model(folder_.path(), other);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "The model did not pass its startup check.");
  // A body that is not the pinned file.
  fake->push(200, model_ + "x");
  base::Status longer = download_image_model(folder_.path(), setup_);
  ASSERT_FALSE(longer.ok());
  EXPECT_EQ(
      longer.error().message(),
      "Model verification failed. Open Settings → Decision model and download the on-device model again.");
  EXPECT_FALSE(base::path_exists(copy(kImageModelFile)));
  EXPECT_FALSE(base::path_exists(copy(kImageRecoveryFile)));
  // The real thing, through a redirect to another https host.
  fake->push(302, "", {{"location", "https://cdn.example/model.onnx"}});
  fake->push(200, model_);
  ASSERT_TRUE(download_image_model(folder_.path(), setup_).ok());
  EXPECT_EQ(*base::read_file(copy(kImageModelFile)), model_);
  EXPECT_EQ(*base::read_file(copy(kImageRecoveryFile)), model_);
}

// The download is watched as the decision model's is: the least speed and the cancel reach the
// transfer, and each of its endings has its own sentence; nothing is stored.
TEST_F(ImageModelTest, AStalledOrCancelledDownloadEndsWithItsOwnSentence) {
  struct Case {
    const char* name;
    base::Error ending;
    std::string sentence;
  };
  const Case cases[] = {
      {"stalled", base::Error(std::string(base::http::kStalledCode), "the transfer stalled"),
       "The download stalled: the model host sent almost nothing for a minute. Check your connection and try "
       "again."},
      {"cancelled", base::Error(std::string(base::http::kCancelledCode), "the transfer was cancelled"),
       "The download was cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<base::http::FakeTransport>();
    fake->set_stream_handler(
        [&c](const base::http::Request&, const base::http::ExchangeLimits&, base::http::BodyReceiver&) {
          return base::Result<base::http::Response>(c.ending);
        });
    std::atomic<bool> cancel{false};
    ImageModelSetup setup = setup_;
    setup.downloader.transport = fake;
    setup.downloader.cancel = &cancel;
    base::Status s = download_image_model(folder_.path(), setup);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.sentence);
    const std::vector<base::http::ExchangeLimits> limits = fake->limits();
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0].watch.min_bytes_per_second, 1024u);
    EXPECT_EQ(limits[0].watch.window_ms, 60'000);
    EXPECT_EQ(limits[0].watch.cancel, &cancel);
    EXPECT_LE(limits[0].timeout_ms, 120'000);
    EXPECT_FALSE(base::path_exists(copy(kImageModelFile)));
  }
}

TEST_F(ImageModelTest, WithoutPinsNothingIsRequested) {
  auto fake = std::make_shared<base::http::FakeTransport>();
  ImageModelSetup unpinned;
  unpinned.downloader.transport = fake;
  base::Status s = download_image_model(folder_.path(), unpinned);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "This build has no download address for the on-device models.");
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(ImageModelTest, StoringFollowsTheStepThatFailed) {
  ASSERT_TRUE(base::write_file_atomically(copy("file"), "x").ok());
  // The folder is a file: nothing can be created in it.
  base::Status s = write_model_file(copy("file"), kImageModelFile, model_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Could not create model storage.");
  // The target is a folder: the rename fails and the temporary file goes.
  ASSERT_TRUE(base::create_directories(copy(kImageModelFile)).ok());
  s = write_model_file(folder_.path(), kImageModelFile, model_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Could not save the verified model.");
}

}  // namespace
}  // namespace selk::vantle
