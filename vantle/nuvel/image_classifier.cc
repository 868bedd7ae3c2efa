#include "vantle/nuvel/image_classifier.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/http/http.h"
#include "base/path.h"

namespace selk::vantle {
namespace {

namespace onnx = base::onnx;
namespace http = base::http;

constexpr std::string_view kReadFailed = "Could not read the complete model. Please retry.";
constexpr std::string_view kCheckFailed = "Local image check failed.";
constexpr std::string_view kUnexpectedOutput = "Unexpected local model output.";
constexpr std::string_view kUnexpectedCount = "Unexpected local class count.";
constexpr std::string_view kInvalidScores = "Invalid local confidence scores.";
constexpr std::string_view kStartupFailed = "The model did not pass its startup check.";
constexpr std::string_view kNoFrames = "Local checks need screen capture permission.";
constexpr std::string_view kIncompleteCapture = "Incomplete local capture.";
constexpr std::string_view kCannotCreate = "Could not create model storage.";
constexpr std::string_view kCannotWrite = "Check free space and retry the download.";
constexpr std::string_view kCannotSave = "Could not save the verified model.";
constexpr std::string_view kUnreachable =
    "Could not reach the model host. Check your connection and try again.";
constexpr std::string_view kInsecure = "The download needs a secure connection.";
constexpr std::string_view kStalled =
    "The download stalled: the model host sent almost nothing for a minute. Check your connection and try "
    "again.";
constexpr std::string_view kCoverMessage = "This image may cross your boundary. Let\xE2\x80\x99s move away.";
constexpr std::string_view kNudgeMessage = "Take a moment to check what\xE2\x80\x99s on screen.";

using Scores = std::array<float, 3>;

base::Error fail(std::string_view sentence) { return base::Error(std::string(sentence)); }
std::string hinted(std::string_view first) {
  return std::string(first) + " " + std::string(kImageRedownloadHint);
}

// The verification of bytes in hand against the pins.
bool matches_pins(std::string_view bytes, const ImageModelPins& pins) {
  return !pins.sha256.empty() && bytes.size() == pins.size &&
         base::hex_lower(base::sha256(bytes)) == pins.sha256;
}

// One axis of the triangle filter: for each output index, the first source index and its weights.
struct Taps {
  std::vector<int> first;
  std::vector<std::vector<float>> weights;
};

Taps taps_for(int source) {
  Taps t;
  const double s = static_cast<double>(source) / kImageSide;
  const double r = std::max(1.0, s);
  for (int i = 0; i < kImageSide; ++i) {
    const double c = (i + 0.5) * s;
    const int lo = std::max(0, static_cast<int>(std::floor(c - r)));
    const int hi = std::min(source - 1, static_cast<int>(std::ceil(c + r)));
    std::vector<double> w;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double v = std::max(0.0, 1.0 - std::fabs((j - (c - 0.5)) / r));
      w.push_back(v);
      sum += v;
    }
    std::vector<float> normalised;
    for (double v : w) normalised.push_back(static_cast<float>(sum > 0 ? v / sum : 0));
    t.first.push_back(lo);
    t.weights.push_back(std::move(normalised));
  }
  return t;
}

class MemoryReceiver final : public http::BodyReceiver {
 public:
  explicit MemoryReceiver(size_t cap) : cap_(cap) {}
  base::Result<bool> begin(const http::Response& head) override {
    head_ = head;
    return true;
  }
  base::Status chunk(std::string_view bytes) override {
    const size_t room = cap_ - body_.size();
    body_.append(bytes.substr(0, room));
    // One byte past the size is enough to know the body is wrong; the rest is not read.
    if (bytes.size() >= room) return base::Error("enough", "enough");
    return base::ok_status();
  }
  const std::optional<http::Response>& head() const { return head_; }
  std::string& body() { return body_; }

 private:
  size_t cap_;
  std::optional<http::Response> head_;
  std::string body_;
};

}  // namespace

const ImageModelPins& builtin_image_model_pins() {
  static const ImageModelPins pins{SELK_IMAGE_MODEL_URL, SELK_IMAGE_MODEL_SHA256, kImageModelSize};
  return pins;
}

base::Result<std::string> read_verified_model_file(const std::string& folder, std::string_view name,
                                                   const ImageModelPins& pins) {
  const std::string path = base::join_path(folder, name);
  base::Result<base::os::NodeStatus> s = base::path_status(path);
  if (!s.ok() || s->kind != base::os::PathKind::kFile || s->link || s->size != pins.size) {
    return fail(kImageRedownloadHint);
  }
  base::Result<base::StreamFile> in = base::StreamFile::open_for_reading(path);
  if (!in.ok()) return fail(kImageRedownloadHint);
  std::string bytes;
  bytes.resize(static_cast<size_t>(pins.size) + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    base::Result<size_t> n = in->read(bytes.data() + got, bytes.size() - got);
    if (!n.ok()) return fail(kReadFailed);
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  if (!matches_pins(bytes, pins)) return base::Error(hinted("Model verification failed."));
  return bytes;
}

base::Result<ImageClassifierRef> load_image_classifier(std::string_view bytes, const ImageModelSetup& setup) {
  const std::string runtime = setup.runtime_path.empty() ? onnx::default_runtime_path() : setup.runtime_path;
  base::Result<std::shared_ptr<onnx::Environment>> env = onnx::Environment::shared(runtime);
  if (!env.ok()) return base::Error(hinted("Unable to open the local model."));
  onnx::SessionOptions options;  // one thread each, sequential: an inference stays on one core
  base::Result<onnx::Session> session = onnx::Session::from_bytes(*env, bytes, options);
  if (!session.ok() || session->input_names().empty() || session->output_names().empty()) {
    return base::Error(hinted("Unable to open the local model."));
  }
  auto shared = std::make_shared<const onnx::Session>(std::move(*session));
  return std::make_shared<const ImageClassifier>(
      [shared](const std::vector<float>& tensor) -> base::Result<onnx::Output> {
        const std::vector<onnx::Input> in = {{shared->input_names()[0],
                                              onnx::ElementType::kFloat32,
                                              {1, 3, kImageSide, kImageSide},
                                              tensor.data(),
                                              tensor.size() * sizeof(float)}};
        SELK_ASSIGN_OR_RETURN(std::vector<onnx::Output> out, shared->run(in, {shared->output_names()[0]}));
        return std::move(out[0]);
      });
}

base::Result<ImageClassifierRef> open_image_classifier(const std::string& folder,
                                                       const ImageModelSetup& setup) {
  base::Result<std::string> working = read_verified_model_file(folder, kImageModelFile, setup.pins);
  if (working.ok()) return load_image_classifier(*working, setup);
  base::Result<std::string> recovery = read_verified_model_file(folder, kImageRecoveryFile, setup.pins);
  if (!recovery.ok()) return recovery.error();
  (void)write_model_file(folder, kImageModelFile, *recovery);
  return load_image_classifier(*recovery, setup);
}

base::Result<std::array<float, 3>> classify_image(const ImageClassifier& classifier,
                                                  const std::vector<float>& tensor) {
  base::Result<onnx::Output> out = classifier.model()(tensor);
  if (!out.ok()) return fail(kCheckFailed);
  if (out->type != onnx::ElementType::kFloat32) return fail(kUnexpectedOutput);
  if (out->count != 3 || out->values.size() != 3) return fail(kUnexpectedCount);
  const std::array<float, 3> p = {out->values[0], out->values[1], out->values[2]};
  for (float v : p) {
    // Written so that NaN fails too.
    if (!(v >= 0.0f && v <= 1.0f)) return fail(kInvalidScores);
  }
  const float sum = p[0] + p[1] + p[2];
  if (!(std::fabs(sum - 1.0f) <= 0.001f)) return fail(kInvalidScores);
  return p;
}

base::Status image_startup_check(const ImageClassifier& classifier) {
  const std::vector<float> grey(3 * kImageSide * kImageSide, 127.0f);
  SELK_ASSIGN_OR_RETURN(Scores p, classify_image(classifier, grey));
  if (p[2] < 0.85f) return fail(kStartupFailed);
  return base::ok_status();
}

base::Status check_image_model(const std::string& folder, const ImageModelSetup& setup) {
  SELK_ASSIGN_OR_RETURN(ImageClassifierRef classifier, open_image_classifier(folder, setup));
  return image_startup_check(*classifier);
}

base::Status write_model_file(const std::string& folder, std::string_view name, std::string_view bytes) {
  base::WriteStep step = base::WriteStep::kNone;
  base::Status s = base::write_file_atomically(base::join_path(folder, name), bytes, {.failed_step = &step});
  if (s.ok()) return s;
  switch (step) {
    case base::WriteStep::kCreate:
      return fail(kCannotCreate);
    case base::WriteStep::kWrite:
      return fail(kCannotWrite);
    case base::WriteStep::kRename:
    case base::WriteStep::kNone:
      break;
  }
  return fail(kCannotSave);
}

base::Status download_image_model(const std::string& folder, const ImageModelSetup& setup) {
  if (setup.pins.url.empty()) return fail(kNuvelNoDownloadAddress);
  const http::Client client({.timeout_ms = 120'000,
                             .max_body_bytes = static_cast<size_t>(setup.pins.size) + 1,
                             .allow_loopback_http = setup.downloader.allow_loopback_http},
                            setup.downloader.transport);
  MemoryReceiver receiver(static_cast<size_t>(setup.pins.size) + 1);
  // The decision model's watch: a host that sends almost nothing, or a cancel, ends the download
  // well before its time limit.
  const http::StreamOptions stream{.allow_other_origin = true,
                                   .watch = {.min_bytes_per_second = setup.downloader.min_bytes_per_second,
                                             .window_ms = setup.downloader.low_speed_window_ms,
                                             .cancel = setup.downloader.cancel}};
  base::Result<http::Response> answer = client.get_streamed(setup.pins.url, {}, receiver, stream);
  if (!answer.ok() && answer.error().code() != "enough") {
    if (http::is_plain_http_refused(answer.error())) return fail(kInsecure);
    if (http::is_cancelled(answer.error())) return fail(kNuvelDownloadCancelled);
    if (http::is_stalled(answer.error())) return fail(kStalled);
    if (!receiver.head() || receiver.head()->status >= 400) return fail(kUnreachable);
    return fail(kReadFailed);
  }
  const http::Response& head = answer.ok() ? *answer : *receiver.head();
  if (head.status >= 400) return fail(kUnreachable);
  const bool secure = head.url.rfind("https://", 0) == 0;
  const bool allowed_plain = setup.downloader.allow_loopback_http && head.url.rfind("http://", 0) == 0;
  if (!secure && !allowed_plain) return fail(kInsecure);
  const std::string& bytes = receiver.body();
  if (!matches_pins(bytes, setup.pins)) return base::Error(hinted("Model verification failed."));
  SELK_ASSIGN_OR_RETURN(ImageClassifierRef classifier, load_image_classifier(bytes, setup));
  SELK_TRY(image_startup_check(*classifier));
  SELK_TRY(write_model_file(folder, kImageRecoveryFile, bytes));
  return write_model_file(folder, kImageModelFile, bytes);
}

std::vector<float> image_tensor(const engine::RawCapture& frame) {
  const int width = static_cast<int>(frame.width()), height = static_cast<int>(frame.height());
  const std::vector<uint8_t>& px = frame.pixels();
  const size_t plane = static_cast<size_t>(kImageSide) * kImageSide;
  std::vector<float> tensor(3 * plane);
  const int red = frame.bgra() ? 2 : 0, blue = frame.bgra() ? 0 : 2;
  if (width == kImageSide && height == kImageSide) {
    for (size_t k = 0; k < plane; ++k) {
      tensor[k] = px[k * 4 + static_cast<size_t>(red)];
      tensor[plane + k] = px[k * 4 + 1];
      tensor[2 * plane + k] = px[k * 4 + static_cast<size_t>(blue)];
    }
    return tensor;
  }
  // Vertical pass over whole rows of four-byte pixels (contiguous, so the loop vectorises), then
  // the horizontal pass into the planes.
  const Taps rows = taps_for(height), cols = taps_for(width);
  const size_t row_values = static_cast<size_t>(width) * 4;
  std::vector<float> middle(static_cast<size_t>(kImageSide) * row_values, 0.0f);
  for (int i = 0; i < kImageSide; ++i) {
    float* out = middle.data() + static_cast<size_t>(i) * row_values;
    const std::vector<float>& w = rows.weights[static_cast<size_t>(i)];
    for (size_t t = 0; t < w.size(); ++t) {
      const uint8_t* in =
          px.data() +
          static_cast<size_t>(rows.first[static_cast<size_t>(i)] + static_cast<int>(t)) * row_values;
      const float weight = w[t];
      for (size_t x = 0; x < row_values; ++x) out[x] += weight * static_cast<float>(in[x]);
    }
  }
  for (int i = 0; i < kImageSide; ++i) {
    const float* in = middle.data() + static_cast<size_t>(i) * row_values;
    for (int j = 0; j < kImageSide; ++j) {
      const std::vector<float>& w = cols.weights[static_cast<size_t>(j)];
      float r = 0, g = 0, b = 0;
      for (size_t t = 0; t < w.size(); ++t) {
        const float* p =
            in + static_cast<size_t>(cols.first[static_cast<size_t>(j)] + static_cast<int>(t)) * 4;
        r += w[t] * p[red];
        g += w[t] * p[1];
        b += w[t] * p[blue];
      }
      auto final_value = [](float v) { return std::round(std::clamp(v, 0.0f, 255.0f)); };
      const size_t k = static_cast<size_t>(i) * kImageSide + static_cast<size_t>(j);
      tensor[k] = final_value(r);
      tensor[plane + k] = final_value(g);
      tensor[2 * plane + k] = final_value(b);
    }
  }
  return tensor;
}

base::Result<engine::Judgment> local_image_check(const ImageClassifier& classifier,
                                                 const std::vector<engine::RawCaptureRef>& frames) {
  if (frames.empty()) return fail(kNoFrames);
  float score = 0.0f;
  for (const engine::RawCaptureRef& frame : frames) {
    if (!frame || frame->width() == 0 || frame->height() == 0 ||
        frame->pixels().size() / 4 != static_cast<size_t>(frame->width()) * frame->height()) {
      return fail(kIncompleteCapture);
    }
    SELK_ASSIGN_OR_RETURN(Scores p, classify_image(classifier, image_tensor(*frame)));
    score = std::max(score, p[0] + p[1]);
  }
  engine::Judgment j;
  if (score >= 0.85f) {
    j.action = engine::JudgeAction::kCover;
    j.message = std::string(kCoverMessage);
  } else if (score >= 0.6f) {
    j.action = engine::JudgeAction::kNudge;
    j.message = std::string(kNudgeMessage);
  }
  return j;
}

}  // namespace selk::vantle
