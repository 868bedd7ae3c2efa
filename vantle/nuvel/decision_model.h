// The on-device decision model: one run answers whether the page goes against the person's rule
// (a chat-style prompt tokenized here, input embeddings read row by row from embedding.data, one
// forward pass, two logits, a score), and the loader that verifies and opens a model once, shares
// it between callers and keeps a freshly checked one warm for a while.
//
// Locks, in this order: the loader's load lock, its cache lock (held only to read or set the
// cache), a model's lock, the preview slot's lock. All three are poisonable (base/poisonable.h); a poisoned
// one gives the model sentence. A run needs its model's lock held for the whole run (it reads the embedding
// table by position and counts its reads).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/onnx/onnx.h"
#include "base/poisonable.h"
#include "base/result.h"
#include "base/tokenizer/tokenizer.h"
#include "engine/types.h"
#include "vantle/nuvel/image_classifier.h"
#include "vantle/nuvel/model_files.h"

namespace selk::vantle {

// The sentences of the decision model.
inline constexpr std::string_view kNuvelModelError = kNuvelCheckFailed;
inline constexpr std::string_view kNuvelPromptTooLong =
    "Shorten your guideline so it fits the on-device context.";
inline constexpr std::string_view kNuvelGuidelineTooLong =
    "On-device protection needs a shorter guideline. Try one or two concise sentences.";

// The code words of a failed run, so that a caller can tell the request's fault (a prompt too
// long) from the model's; the sentences stay the ones above.
inline constexpr std::string_view kRunFilesChanged = "files_changed";
inline constexpr std::string_view kRunEmbedding = "embedding_unreadable";
inline constexpr std::string_view kRunPromptTooLong = "prompt_too_long";
inline constexpr std::string_view kRunTokenizer = "tokenizer";
inline constexpr std::string_view kRunSession = "session_run";
inline constexpr std::string_view kRunOutput = "output";

// The tokens of the prompt's segments whose text never changes, in prompt order, for one
// tokenizer; `ready` once a prompt has filled them all.
struct NuvelFixedSegments {
  static constexpr size_t kCount = 8;
  std::array<std::vector<base::tokenizer::Token>, kCount> tokens;
  bool ready = false;
};

struct NuvelModel {
  std::string folder;
  base::tokenizer::Tokenizer tokenizer;
  base::StreamFile embedding;  // embedding.data, open for the model's whole life
  base::onnx::Session session;
  uint32_t embedding_width = 0;
  NuvelFileStamps stamps;
  // The zero state inputs of every layer, made once per model: they depend only on its size.
  std::vector<float> zero_conv, zero_recurrent;
  int conv_channels = 0, state_heads = 0, layers = 0;
  uint64_t embedding_reads = 0;  // rows read from embedding.data so far, for tests
  // The tensors of the last run, kept for the next under the model's lock: the M × W rows (every
  // row is written again by each run), and the M × M mask and the positions, made again only when
  // M or the page turn differ from the last run's.
  struct RunTensors {
    std::vector<float> embeds, mask;
    std::vector<int64_t> positions, spans;
    size_t mask_tokens = 0, mask_page_turn = 0;
    NuvelFixedSegments fixed_segments;  // of this model's tokenizer
  } run;
};
using NuvelModelCell = base::PoisonableCell<NuvelModel>;
using NuvelModelRef = std::shared_ptr<NuvelModelCell>;

// The prompt of one run, before any embedding is read.
struct NuvelPrompt {
  std::vector<uint32_t> ids;
  size_t page_turn = 0;  // P: the tokens of the first turn
  struct Span {
    int64_t start = 0, end = 0;
  };
  Span question, allow, intervene, decision;
};

// The text cleaning: "<" → "‹", ">" → "›".
std::string nuvel_clean(std::string_view text);
// The cleaned page as it enters the prompt: over 192 tokens, its start to the end of the 128th
// token, " … ", and its end from the 64th token before the last; trimmed of white space.
base::Result<std::string> nuvel_page_text(const base::tokenizer::Tokenizer& tokenizer,
                                          std::string_view cleaned_page);
base::Result<NuvelPrompt> nuvel_prompt(const base::tokenizer::Tokenizer& tokenizer, std::string_view page,
                                       std::string_view rule);
// The same, with the fixed segments taken from `fixed` once it is ready, else encoded into it.
base::Result<NuvelPrompt> nuvel_prompt(const base::tokenizer::Tokenizer& tokenizer, std::string_view page,
                                       std::string_view rule, NuvelFixedSegments* fixed);

// The prompt's input embeddings into model.run.embeds (M × W, prompt order): each distinct id's
// row is read from embedding.data once, then copied to its other places. An unreadable row (an id
// past the table's end among them) gives the model sentence with kRunEmbedding.
base::Status nuvel_read_embeddings(NuvelModel& model, const NuvelPrompt& prompt);
// The session's inputs for `prompt` in the graph's order, over model.run's tensors (the
// embeddings as nuvel_read_embeddings left them) and the model's zero states; valid until the
// model's next run. Model's lock held.
std::vector<base::onnx::Input> nuvel_session_inputs(NuvelModel& model, const NuvelPrompt& prompt);

// The part of a run before the session, with the model's lock held: the files' stamps checked,
// the prompt built and its length checked, its embeddings read; the prompt, or the run's error.
base::Result<NuvelPrompt> nuvel_prepare_run(NuvelModel& model, std::string_view page, std::string_view rule);

// One run with the model's lock held: the probability of "intervene", or a sentence with one of
// the code words above (check_model_files' own failure passes unchanged).
base::Result<float> nuvel_run(NuvelModel& model, std::string_view page, std::string_view rule);
// cover at 0.85, nudge at 0.65, else nothing; the note is empty.
engine::Judgment nuvel_judgment(float score);
base::Result<engine::Judgment> nuvel_decide(NuvelModel& model, std::string_view page, std::string_view rule);

struct NuvelLoaderOptions {
  NuvelCatalog catalog = builtin_nuvel_catalog();
  std::string runtime_path;  // empty: base::onnx::default_runtime_path()
  std::chrono::milliseconds preview_time = std::chrono::seconds(90);
};

// The process-wide loading state: the load lock, the weak model cache, and the preview slot.
class NuvelLoader {
 public:
  explicit NuvelLoader(NuvelLoaderOptions options);
  // Loads <root>/<id> (or reuses the cached model when its folder and stamps are unchanged).
  base::Result<NuvelModelRef> load(const std::string& root, std::string_view id);
  // load, a self-check run, and, when nobody else holds the model, parking it in the preview
  // slot for the preview time (the thread "selk-preview-expiry", holding only a weak reference,
  // empties the slot after it).
  base::Status ensure_loaded(const std::string& root, std::string_view id);
  // A strong handle on the model the cache still reaches (none when nobody holds one), taken under
  // the cache lock alone, so it does not wait for a load under way: a starting worker keeps it
  // alive until its own load has found it.
  NuvelModelRef cached_model();
  // Whether the preview slot holds a model (for tests).
  bool preview_holds_model();
  // How many loads read the files (for tests).
  uint64_t full_loads();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The process's loader, with the built-in catalogue.
NuvelLoader& process_nuvel_loader();
base::Result<NuvelModelRef> nuvel_load(const std::string& root, std::string_view id);
base::Status nuvel_ensure_loaded(const std::string& root, std::string_view id);
// Loads the model and checks that the guideline alone has at most 96 tokens.
base::Status nuvel_prepare_for_settings(NuvelLoader& loader, const std::string& root, std::string_view id,
                                        std::string_view guideline);
// check_image_model, then, unless the model is the image classifier's own id, ensure_loaded.
inline constexpr std::string_view kImageModelId = "swiftformer-xs-v1";
base::Status ensure_local_models(NuvelLoader& loader, const std::string& folder, std::string_view model_id,
                                 const ImageModelSetup& image);

}  // namespace selk::vantle
