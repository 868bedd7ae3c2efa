// The image-safety classifier: an ONNX model scoring each display's latest frame, kept twice in the
// app-data folder (a working copy and a recovery copy), verified by exact size and SHA-256, tested on
// plain grey before it is trusted.
//
// The model's download address and digest belong to the published model file: a build names them
// with the CMake cache variables SELK_IMAGE_MODEL_URL and SELK_IMAGE_MODEL_SHA256 (empty by default:
// then nothing downloads, "This build has no download address for the on-device models.", and no
// copy verifies). Every function takes the setup to use, so tests pin self-made models.
//
// Inference runs on ONNX Runtime with one intra-op and one inter-op thread, sequentially, so a check
// never occupies more than one core; no thread of ours is added. A classifier is immutable once
// loaded and may be used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/onnx/onnx.h"
#include "base/result.h"
#include "engine/raw.h"
#include "engine/types.h"
#include "vantle/nuvel/model_files.h"

namespace selk::vantle {

inline constexpr std::string_view kImageModelFile = "swiftformer-xs-v1.onnx";
inline constexpr std::string_view kImageRecoveryFile = "swiftformer-xs-v1.recovery";
inline constexpr uint64_t kImageModelSize = 13'137'569;
inline constexpr int kImageSide = 224;

struct ImageModelPins {
  std::string url;     // https; empty: nothing to download
  std::string sha256;  // lower-case hexadecimal; empty: never verifies
  uint64_t size = kImageModelSize;
};
// The build's pins.
const ImageModelPins& builtin_image_model_pins();

struct ImageModelSetup {
  ImageModelPins pins = builtin_image_model_pins();
  std::string runtime_path;  // empty: base::onnx::default_runtime_path()
  // Its transport, loopback permission, least speed and cancel flag (the time limit here is 120 s).
  NuvelDownloader downloader;
};

// The sentences of the classifier, as the person sees them.
inline constexpr std::string_view kImageRedownloadHint =
    "Open Settings \xE2\x86\x92 Decision model and download the on-device model again.";

// The loaded model. `Model` gives its first output for one [1, 3, 224, 224] tensor; tests give
// their own to produce exact scores.
class ImageClassifier {
 public:
  using Model = std::function<base::Result<base::onnx::Output>(const std::vector<float>& tensor)>;
  explicit ImageClassifier(Model model) : model_(std::move(model)) {}
  const Model& model() const { return model_; }

 private:
  Model model_;
};
using ImageClassifierRef = std::shared_ptr<const ImageClassifier>;

// folder/name when it is a regular file (no link) of exactly pins.size bytes whose digest is
// pins.sha256: its bytes. Reads at most one byte past the size, refusing a link at the moment of
// opening.
base::Result<std::string> read_verified_model_file(const std::string& folder, std::string_view name,
                                                   const ImageModelPins& pins);
// Parses the model and makes its session; "Unable to open the local model. {hint}".
base::Result<ImageClassifierRef> load_image_classifier(std::string_view bytes, const ImageModelSetup& setup);
// The working copy, else the recovery copy (then written over the working copy), loaded.
base::Result<ImageClassifierRef> open_image_classifier(const std::string& folder,
                                                       const ImageModelSetup& setup);
// The three probabilities for one tensor, checked: a float output of exactly three values, each in
// [0, 1] (NaN refused), summing to 1 within 0.001.
base::Result<std::array<float, 3>> classify_image(const ImageClassifier& classifier,
                                                  const std::vector<float>& tensor);
// Plain grey (127 everywhere) must fall in class 2 at 0.85 or more.
base::Status image_startup_check(const ImageClassifier& classifier);
// open_image_classifier, then image_startup_check.
base::Status check_image_model(const std::string& folder, const ImageModelSetup& setup);
// Replaces folder/name through a temporary file (the files layer's atomic write); the sentence
// follows the step that failed.
base::Status write_model_file(const std::string& folder, std::string_view name, std::string_view bytes);
// Fetches, verifies, loads and start-up checks the model, then writes the recovery copy and the
// working copy; nothing is written unless every check passed. A body slower than the
// downloader's least speed over its window fails with "The download stalled: the model host sent
// almost nothing for a minute. Check your connection and try again."; a cancel with
// kNuvelDownloadCancelled.
base::Status download_image_model(const std::string& folder, const ImageModelSetup& setup);

// The classifier's input for one frame: resized to 224 × 224 (a separable triangle filter, the
// vertical pass first; a frame already 224 × 224 is used as it is), then the red, green and blue
// planes of raw 0..255 values. The frame must be complete (width × height × 4 bytes, both sides
// above 0).
std::vector<float> image_tensor(const engine::RawCapture& frame);

// The check of the latest frames: the highest p0 + p1 over the frames becomes cover (≥ 0.85), nudge
// (≥ 0.6) or nothing, with the note always empty.
base::Result<engine::Judgment> local_image_check(const ImageClassifier& classifier,
                                                 const std::vector<engine::RawCaptureRef>& frames);

}  // namespace selk::vantle
