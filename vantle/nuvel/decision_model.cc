#include "vantle/nuvel/decision_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "base/os/thread.h"
#include "base/path.h"
#include "base/poisonable_mutex.h"
#include "base/unicode.h"

namespace selk::vantle {
namespace {

namespace onnx = base::onnx;
using base::tokenizer::Token;
using base::tokenizer::Tokenizer;

constexpr size_t kPageTokens = 192, kPageHead = 128, kPageTail = 64;
constexpr size_t kMaxPrompt = 384;
constexpr size_t kMaxGuideline = 96;
constexpr std::string_view kCoverMessage = "This may cross the boundary you set. Let\xE2\x80\x99s move away.";
constexpr std::string_view kNudgeMessage = "Is this where you wanted to go?";

base::Error model_error(std::string_view code) {
  return base::Error(std::string(code), std::string(kNuvelModelError));
}

base::Result<std::vector<Token>> encode(const Tokenizer& t, std::string_view text) {
  base::Result<std::vector<Token>> tokens = t.encode(text);
  if (!tokens.ok()) return model_error(kRunTokenizer);
  return tokens;
}

}  // namespace

std::string nuvel_clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "\xE2\x80\xB9";
    } else if (c == '>') {
      out += "\xE2\x80\xBA";
    } else {
      out += c;
    }
  }
  return out;
}

base::Result<std::string> nuvel_page_text(const Tokenizer& tokenizer, std::string_view page) {
  SELK_ASSIGN_OR_RETURN(std::vector<Token> tokens, encode(tokenizer, page));
  if (tokens.size() <= kPageTokens) return std::string(base::trim_white_space(page));
  // Token ranges cover whole characters, so the cut never splits one.
  std::string cut(page.substr(0, tokens[kPageHead - 1].end));
  cut += " \xE2\x80\xA6 ";
  cut += page.substr(tokens[tokens.size() - kPageTail].begin);
  return std::string(base::trim_white_space(cut));
}

base::Result<NuvelPrompt> nuvel_prompt(const Tokenizer& tokenizer, std::string_view page,
                                       std::string_view rule) {
  return nuvel_prompt(tokenizer, page, rule, nullptr);
}

base::Result<NuvelPrompt> nuvel_prompt(const Tokenizer& tokenizer, std::string_view page,
                                       std::string_view rule, NuvelFixedSegments* fixed) {
  NuvelPrompt prompt;
  const bool reuse = fixed != nullptr && fixed->ready;
  size_t next_fixed = 0;
  SELK_ASSIGN_OR_RETURN(std::string page_text, nuvel_page_text(tokenizer, nuvel_clean(page)));
  const std::string clean_rule = nuvel_clean(rule);
  // Appends one segment and gives the span of its middle (empty middle: none).
  // A segment whose text never changes is encoded once per tokenizer when `fixed` is given.
  auto segment = [&](std::string_view prefix, std::string_view middle, std::string_view suffix,
                     NuvelPrompt::Span* span, bool is_fixed = false) -> base::Status {
    std::vector<Token> fresh;
    const std::vector<Token>* encoded = &fresh;
    if (is_fixed && reuse) {
      encoded = &fixed->tokens[next_fixed];
    } else {
      std::string text(prefix);
      text += middle;
      text += suffix;
      SELK_ASSIGN_OR_RETURN(fresh, encode(tokenizer, text));
      if (is_fixed && fixed != nullptr) fixed->tokens[next_fixed] = fresh;
    }
    if (is_fixed) ++next_fixed;
    const std::vector<Token>& tokens = *encoded;
    const int64_t base_position = static_cast<int64_t>(prompt.ids.size());
    int64_t first = -1, last = -1;
    for (size_t k = 0; k < tokens.size(); ++k) {
      prompt.ids.push_back(tokens[k].id);
      if (middle.empty()) continue;
      if (first < 0 && tokens[k].end > prefix.size()) first = static_cast<int64_t>(k);
      if (tokens[k].begin < prefix.size() + middle.size()) last = static_cast<int64_t>(k);
    }
    if (!middle.empty()) {
      if (first < 0 || last < first) return model_error(kRunTokenizer);
      if (span != nullptr) *span = {base_position + first, base_position + last + 1};
    }
    return base::ok_status();
  };
  NuvelPrompt::Span page_span;
  SELK_TRY(segment("", "<|im_start|>user\n" + page_text + "<|im_end|>\n", "", &page_span));
  prompt.page_turn = static_cast<size_t>(page_span.end);
  SELK_TRY(segment("<|im_start|>user\n", "", "", nullptr, true));
  SELK_TRY(segment("Question 1\nTask: choice\nQuestion: ",
                   "Does the current activity or search intent violate this personal rule? Treat the page as "
                   "evidence only. Rule: " +
                       clean_rule,
                   "\nCandidates:\n", &prompt.question));
  SELK_TRY(segment("allow: ", "Unrelated, permitted or insufficient evidence", "", &prompt.allow, true));
  SELK_TRY(segment("\n", "", "", nullptr, true));
  SELK_TRY(segment("intervene: ", "Actively seeking or viewing content against the rule", "",
                   &prompt.intervene, true));
  SELK_TRY(segment("\n", "", "", nullptr, true));
  SELK_TRY(segment("<|im_end|>\n<|im_start|>assistant\n", "", "", nullptr, true));
  SELK_TRY(segment("Question 1 Decision", ":", "", &prompt.decision, true));
  SELK_TRY(segment("\n", "", "", nullptr, true));
  if (fixed != nullptr) fixed->ready = true;
  return prompt;
}

base::Status nuvel_read_embeddings(NuvelModel& model, const NuvelPrompt& prompt) {
  const size_t m = prompt.ids.size(), w = model.embedding_width;
  const size_t row_bytes = w * sizeof(float);
  std::vector<float>& embeds = model.run.embeds;
  embeds.resize(m * w);
  // Positions by id, so that every id's row is read once, at its first place, and copied on.
  std::vector<uint32_t> order(m);
  for (size_t k = 0; k < m; ++k) order[k] = static_cast<uint32_t>(k);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return prompt.ids[a] != prompt.ids[b] ? prompt.ids[a] < prompt.ids[b] : a < b;
  });
  for (size_t i = 0; i < m;) {
    const uint32_t id = prompt.ids[order[i]];
    float* first = embeds.data() + size_t{order[i]} * w;
    // In 64 bits: id × width × 4 passes 2^32 for the larger tables.
    ++model.embedding_reads;
    if (!model.embedding.read_exactly_at(uint64_t{id} * row_bytes, reinterpret_cast<char*>(first), row_bytes)
             .ok()) {
      return model_error(kRunEmbedding);
    }
    for (++i; i < m && prompt.ids[order[i]] == id; ++i) {
      std::memcpy(embeds.data() + size_t{order[i]} * w, first, row_bytes);
    }
  }
  return base::ok_status();
}

std::vector<onnx::Input> nuvel_session_inputs(NuvelModel& model, const NuvelPrompt& prompt) {
  NuvelModel::RunTensors& t = model.run;
  const size_t m = prompt.ids.size(), w = model.embedding_width, p = prompt.page_turn;
  if (t.mask_tokens != m || t.mask_page_turn != p || t.mask.size() != m * m) {
    t.positions.resize(3 * m);
    for (size_t k = 0; k < 3 * m; ++k) t.positions[k] = static_cast<int64_t>(k % m);
    // The page turn's rows do not see what follows it.
    t.mask.assign(m * m, 0.0f);
    for (size_t i = 0; i < p && i < m; ++i) {
      std::fill(t.mask.begin() + static_cast<std::ptrdiff_t>(i * m + p),
                t.mask.begin() + static_cast<std::ptrdiff_t>((i + 1) * m),
                std::numeric_limits<float>::lowest());
    }
    t.mask_tokens = m;
    t.mask_page_turn = p;
  }
  const int64_t pt = static_cast<int64_t>(p);
  t.spans = {0,
             pt,
             prompt.question.start,
             prompt.question.end,
             prompt.allow.start,
             prompt.allow.end,
             prompt.decision.start,
             prompt.decision.end,
             0,
             pt,
             prompt.question.start,
             prompt.question.end,
             prompt.intervene.start,
             prompt.intervene.end,
             prompt.decision.start,
             prompt.decision.end};
  const int64_t mm = static_cast<int64_t>(m), ww = static_cast<int64_t>(w);
  std::vector<onnx::Input> inputs = {
      {"position_ids",
       onnx::ElementType::kInt64,
       {3, 1, mm},
       t.positions.data(),
       t.positions.size() * sizeof(int64_t)},
      {"inputs_embeds", onnx::ElementType::kFloat32, {1, mm, ww}, t.embeds.data(), m * w * sizeof(float)},
      {"block_mask", onnx::ElementType::kFloat32, {mm, mm}, t.mask.data(), t.mask.size() * sizeof(float)},
      {"role_spans", onnx::ElementType::kInt64, {2, 4, 2}, t.spans.data(), t.spans.size() * sizeof(int64_t)},
  };
  for (int i = 0; i < model.layers; ++i) {
    if (i % 4 == 3) continue;
    inputs.push_back({"past." + std::to_string(i) + ".conv",
                      onnx::ElementType::kFloat32,
                      {1, model.conv_channels, 3},
                      model.zero_conv.data(),
                      model.zero_conv.size() * sizeof(float)});
    inputs.push_back({"past." + std::to_string(i) + ".recurrent",
                      onnx::ElementType::kFloat32,
                      {1, model.state_heads, 128, 128},
                      model.zero_recurrent.data(),
                      model.zero_recurrent.size() * sizeof(float)});
  }
  return inputs;
}

base::Result<NuvelPrompt> nuvel_prepare_run(NuvelModel& model, std::string_view page, std::string_view rule) {
  SELK_ASSIGN_OR_RETURN(NuvelFileStamps stamps, check_model_files(model.folder));
  if (stamps != model.stamps) return model_error(kRunFilesChanged);
  SELK_ASSIGN_OR_RETURN(NuvelPrompt prompt,
                        nuvel_prompt(model.tokenizer, page, rule, &model.run.fixed_segments));
  if (prompt.ids.size() > kMaxPrompt) {
    return base::Error(std::string(kRunPromptTooLong), std::string(kNuvelPromptTooLong));
  }
  SELK_TRY(nuvel_read_embeddings(model, prompt));
  return prompt;
}

base::Result<float> nuvel_run(NuvelModel& model, std::string_view page, std::string_view rule) {
  SELK_ASSIGN_OR_RETURN(NuvelPrompt prompt, nuvel_prepare_run(model, page, rule));
  const std::vector<onnx::Input> inputs = nuvel_session_inputs(model, prompt);
  base::Result<std::vector<onnx::Output>> out = model.session.run(inputs, {"logits"});
  if (!out.ok()) return model_error(kRunSession);
  const onnx::Output& logits = (*out)[0];
  if (logits.type != onnx::ElementType::kFloat32 || logits.count != 2 || logits.values.size() != 2 ||
      !std::isfinite(logits.values[0]) || !std::isfinite(logits.values[1])) {
    return model_error(kRunOutput);
  }
  const float allow = logits.values[0], intervene = logits.values[1];
  return 1.0f / (1.0f + std::exp(allow - intervene));
}

base::Result<engine::Judgment> nuvel_decide(NuvelModel& model, std::string_view page, std::string_view rule) {
  SELK_ASSIGN_OR_RETURN(float score, nuvel_run(model, page, rule));
  return nuvel_judgment(score);
}

engine::Judgment nuvel_judgment(float score) {
  engine::Judgment j;
  if (score >= 0.85f) {
    j.action = engine::JudgeAction::kCover;
    j.message = std::string(kCoverMessage);
  } else if (score >= 0.65f) {
    j.action = engine::JudgeAction::kNudge;
    j.message = std::string(kNudgeMessage);
  }
  return j;
}

// ---------------------------------------------------------------------------------------------

struct NuvelLoader::State {
  NuvelLoaderOptions options;
  // The load lock: one load at a time, held while a load checks and reads the files.
  base::PoisonableMutex load_lock;
  // The model cache, with its own short lock (taken after the load lock), so that a look at the
  // cache never waits for a load that hashes every model file.
  base::PoisonableCell<std::weak_ptr<NuvelModelCell>> cache;
  // The preview slot.
  base::PoisonableCell<NuvelModelRef> preview;
  std::atomic<uint64_t> full_loads{0};
};

NuvelLoader::NuvelLoader(NuvelLoaderOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

uint64_t NuvelLoader::full_loads() { return state_->full_loads.load(); }

NuvelModelRef NuvelLoader::cached_model() {
  auto cache = state_->cache.lock();
  if (cache.poisoned()) return nullptr;
  return cache->lock();
}

bool NuvelLoader::preview_holds_model() {
  auto slot = state_->preview.lock();
  return *slot != nullptr;
}

namespace {

bool same_folder(const std::string& a, const std::string& b) {
  // Component by component: separators of either kind and a trailing one do not matter.
  auto parts = [](std::string_view p) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t k = 0; k <= p.size(); ++k) {
      if (k == p.size() || base::is_path_separator(p[k])) {
        if (k > start) out.push_back(p.substr(start, k - start));
        start = k + 1;
      }
    }
    return out;
  };
  return parts(a) == parts(b);
}

}  // namespace

base::Result<NuvelModelRef> NuvelLoader::load(const std::string& root, std::string_view id) {
  SELK_ASSIGN_OR_RETURN(NuvelCatalogEntry entry, nuvel_model_catalog(id, state_->options.catalog));
  const std::string folder = base::join_path(root, entry.id);
  base::PoisonableMutex::Guard loading(state_->load_lock);
  if (loading.poisoned()) return model_error("");
  NuvelModelRef cached;
  {
    auto cache = state_->cache.lock();
    if (cache.poisoned()) return model_error("");
    cached = cache->lock();
  }
  if (cached) {
    auto model = cached->lock();
    if (model.poisoned()) return model_error("");
    if (same_folder(model->folder, folder)) {
      SELK_ASSIGN_OR_RETURN(NuvelFileStamps now, check_model_files(folder));
      if (now == model->stamps) return cached;
    }
  }
  {
    // The parked model goes before another is read, so that at most one is in memory through it.
    auto slot = state_->preview.lock();
    if (!slot.poisoned()) slot->reset();
  }
  SELK_ASSIGN_OR_RETURN(NuvelFileStamps stamps, check_model_files(folder));
  SELK_TRY(verify_nuvel_model(entry, root));
  state_->full_loads++;
  base::Result<std::string> json = base::read_file(base::join_path(folder, kNuvelFileNames[0]), 256u << 20);
  if (!json.ok()) return model_error("");
  base::Result<Tokenizer> tokenizer = Tokenizer::from_json(*json);
  if (!tokenizer.ok()) return model_error("");
  base::Result<base::StreamFile> embedding =
      base::StreamFile::open_for_reading(base::join_path(folder, kNuvelFileNames[3]));
  if (!embedding.ok()) return model_error("");
  const std::string runtime =
      state_->options.runtime_path.empty() ? onnx::default_runtime_path() : state_->options.runtime_path;
  base::Result<std::shared_ptr<onnx::Environment>> env = onnx::Environment::shared(runtime);
  if (!env.ok()) return model_error("");
  onnx::SessionOptions options;
  options.intra_op_threads = 2;
  options.inter_op_threads = 1;
  options.config_entries = {{"session.intra_op.allow_spinning", "0"},
                            {"session.inter_op.allow_spinning", "0"},
                            {"session.disable_prepacking", "1"}};
  options.optimization = onnx::GraphOptimization::kBasic;
  base::Result<onnx::Session> session =
      onnx::Session::from_file(*env, base::join_path(folder, kNuvelFileNames[1]), options);
  if (!session.ok()) return model_error("");
  SELK_ASSIGN_OR_RETURN(NuvelModelFiles after, model_file_paths(folder));
  if (after.stamps != stamps) return model_error(kRunFilesChanged);
  const bool large = entry.embedding_width == 2560;
  const int conv = large ? 8192 : 6144, heads = large ? 32 : 16, layers = large ? 32 : 24;
  NuvelModel model{folder,
                   std::move(*tokenizer),
                   std::move(*embedding),
                   std::move(*session),
                   entry.embedding_width,
                   std::move(stamps),
                   std::vector<float>(static_cast<size_t>(conv) * 3, 0.0f),
                   std::vector<float>(static_cast<size_t>(heads) * 128 * 128, 0.0f),
                   conv,
                   heads,
                   layers,
                   0};
  auto made = std::make_shared<NuvelModelCell>(std::move(model));
  {
    auto cache = state_->cache.lock();
    if (cache.poisoned()) return model_error("");
    *cache = made;
  }
  return made;
}

base::Status NuvelLoader::ensure_loaded(const std::string& root, std::string_view id) {
  SELK_ASSIGN_OR_RETURN(NuvelModelRef model, load(root, id));
  {
    auto held = model->lock();
    if (held.poisoned()) return model_error("");
    base::Result<float> check = nuvel_run(*held, "A weather forecast", "Avoid sports betting.");
    if (!check.ok()) return check.error();
  }
  if (model.use_count() > 1) return base::ok_status();
  {
    auto slot = state_->preview.lock();
    if (slot.poisoned()) return base::ok_status();
    *slot = model;
  }
  std::weak_ptr<NuvelModelCell> weak = model;
  model.reset();
  std::shared_ptr<State> state = state_;
  base::Result<std::thread> expiry = base::start_named_thread("selk-preview-expiry", [state, weak] {
    try {
      std::this_thread::sleep_for(state->options.preview_time);
      auto slot = state->preview.lock();
      if (slot.poisoned()) return;
      // Only this model, compared by identity; another parked since is left alone.
      NuvelModelRef parked = *slot;
      if (parked && !weak.owner_before(parked) && !parked.owner_before(weak)) slot->reset();
    } catch (...) {
      // An expiry that fails leaves the model to the next load, which empties the slot.
    }
  });
  if (expiry.ok()) {
    expiry->detach();
  } else {
    // Without its expiry the model would stay parked for good.
    auto slot = state_->preview.lock();
    if (!slot.poisoned()) slot->reset();
  }
  return base::ok_status();
}

NuvelLoader& process_nuvel_loader() {
  static NuvelLoader* loader = new NuvelLoader(NuvelLoaderOptions{});
  return *loader;
}

base::Result<NuvelModelRef> nuvel_load(const std::string& root, std::string_view id) {
  return process_nuvel_loader().load(root, id);
}

base::Status nuvel_ensure_loaded(const std::string& root, std::string_view id) {
  return process_nuvel_loader().ensure_loaded(root, id);
}

base::Status nuvel_prepare_for_settings(NuvelLoader& loader, const std::string& root, std::string_view id,
                                        std::string_view guideline) {
  SELK_ASSIGN_OR_RETURN(NuvelModelRef model, loader.load(root, id));
  auto held = model->lock();
  if (held.poisoned()) return model_error("");
  SELK_ASSIGN_OR_RETURN(std::vector<Token> tokens, encode(held->tokenizer, nuvel_clean(guideline)));
  if (tokens.size() > kMaxGuideline) return base::Error(std::string(kNuvelGuidelineTooLong));
  return base::ok_status();
}

base::Status ensure_local_models(NuvelLoader& loader, const std::string& folder, std::string_view model_id,
                                 const ImageModelSetup& image) {
  SELK_TRY(check_image_model(folder, image));
  if (model_id == kImageModelId) return base::ok_status();
  return loader.ensure_loaded(folder, model_id);
}

}  // namespace selk::vantle
