#include "engine/types.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::engine {

JudgeAction from_rung(uint8_t rung) {
  switch (rung) {
    case kRungNothing:
      return JudgeAction::kNone;
    case kRungNudge:
      return JudgeAction::kNudge;
    case kRungCover:
      return JudgeAction::kCover;
    default:
      return JudgeAction::kLock;
  }
}

bool intervenes(JudgeAction action) {
  return action == JudgeAction::kNudge || action == JudgeAction::kCover || action == JudgeAction::kLock;
}

bool speaks(JudgeAction action) { return action != JudgeAction::kNone; }

std::vector<std::string> display_names(const ChangeFlags& flags) {
  std::vector<std::string> names;
  if (flags.focus_changed) names.emplace_back("focus changed");
  if (flags.text_changed) names.emplace_back("text changed");
  if (flags.pixels_changed) names.emplace_back("pixels changed");
  if (flags.typed) names.emplace_back("typed");
  return names;
}

std::string Judgment::memo() const {
  std::string_view trimmed_note = base::trim_white_space(note);
  if (!trimmed_note.empty()) return std::string(trimmed_note);
  return std::string(base::trim_white_space(message));
}

EvalInput eval_input_from(const Episode& episode, const std::optional<EpisodeSurface>& surface) {
  EvalInput input;
  input.app = episode.app;
  input.title = episode.title;
  if (surface) {
    input.url = surface->url;
    input.category = surface->category;
  }
  return input;
}

std::string capitalize(std::string_view text) {
  if (text.empty()) return std::string();
  const base::DecodedChar first = base::decode_utf8_at(text, 0);
  std::string out;
  base::append_upper(out, first.value);
  out += text.substr(first.length);
  return out;
}

}  // namespace selk::engine
