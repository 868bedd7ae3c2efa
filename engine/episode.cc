#include "engine/episode.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/saturating.h"
#include "base/unicode.h"

namespace selk::engine {
namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  std::string text(base::trim_white_space(*raw));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> trimmed_lower(const std::optional<std::string>& raw) {
  std::optional<std::string> text = trimmed(raw);
  if (!text) return std::nullopt;
  return base::to_lower(*text);
}

// later − earlier, held at the int64 limits: times come from outside and may lie anywhere.
int64_t span_ms(int64_t later, int64_t earlier) { return base::saturating_sub(later, earlier); }

}  // namespace

base::Result<Signal> normalize_signal(const SignalDto& raw, int64_t fallback_ms) {
  static constexpr std::array<SignalType, 6> kTypes = {SignalType::kFocusChange, SignalType::kUrlChange,
                                                       SignalType::kAppChange,   SignalType::kIdle,
                                                       SignalType::kMedia,       SignalType::kInput};
  std::optional<SignalType> type;
  if (raw.type) {
    for (SignalType candidate : kTypes) {
      if (label(candidate) == *raw.type) type = candidate;
    }
  }
  if (!type) {
    std::string message = "unknown signal type: ";
    message += raw.type ? *raw.type : std::string("None");
    return base::Error(std::string(kUnknownSignalTypeCode), std::move(message));
  }
  Signal signal;
  signal.timestamp = raw.timestamp.value_or(fallback_ms);
  signal.type = *type;
  signal.app = trimmed(raw.app);
  signal.title = trimmed(raw.title);
  signal.url = trimmed_lower(raw.url);
  signal.category = trimmed_lower(raw.category);
  // `>=` is false for NaN, so NaN is dropped with the negative values.
  if (raw.idle_seconds && *raw.idle_seconds >= 0.0) signal.idle_seconds = raw.idle_seconds;
  signal.media_playing = raw.media_playing;
  return signal;
}

void apply_signal_state(OpenEpisode& episode, const Signal& signal, double idle_after_secs) {
  if (signal.title) episode.title = signal.title;
  if (signal.url) episode.url = signal.url;
  if (signal.category) episode.category = signal.category;
  switch (signal.type) {
    case SignalType::kIdle:
      if (signal.idle_seconds && idle_after_secs <= *signal.idle_seconds) episode.idle = true;
      break;
    case SignalType::kInput:
      episode.saw_input = true;
      episode.idle = false;
      break;
    default:
      break;
  }
  if (signal.media_playing) episode.media_playing = *signal.media_playing;
}

OpenEpisode EpisodeBuilder::open_new(const Signal& signal, std::string surface_key) {
  OpenEpisode episode;
  episode.id = options_.id_prefix + std::to_string(counter_);
  ++counter_;
  episode.surface_key = std::move(surface_key);
  episode.app = signal.app;
  episode.title = signal.title;
  episode.category = signal.category;
  episode.url = signal.url;
  episode.start_ms = signal.timestamp;
  episode.last_ms = signal.timestamp;
  apply_signal_state(episode, signal, options_.idle_after_secs);
  return episode;
}

Episode EpisodeBuilder::record_of(const OpenEpisode& open, std::optional<int64_t> end_ms) const {
  Episode episode;
  episode.episode_id = open.id;
  episode.start_time = open.start_ms;
  episode.end_time = end_ms;
  episode.duration_ms = span_ms(end_ms.value_or(open.last_ms), open.start_ms);
  episode.app = open.app;
  episode.title = open.title;
  episode.frozen =
      episode.duration_ms >= options_.frozen_after_ms && !open.saw_input && !open.media_playing && !open.idle;
  return episode;
}

EndedEpisode EpisodeBuilder::close(const OpenEpisode& open, int64_t end_ms) const {
  return EndedEpisode{record_of(open, end_ms), EpisodeSurface{open.url, open.category, open.idle}};
}

Consumed EpisodeBuilder::consume(const Signal& signal) {
  std::string key = signal.app.value_or("") + " " + signal.category.value_or("");
  Consumed result;
  if (!open_) {
    open_ = open_new(signal, std::move(key));
  } else if (open_->surface_key != key) {
    open_->last_ms = signal.timestamp;
    result.ended = close(*open_, signal.timestamp);
    open_ = open_new(signal, std::move(key));
  } else {
    apply_signal_state(*open_, signal, options_.idle_after_secs);
    open_->last_ms = signal.timestamp;
    if (span_ms(signal.timestamp, open_->start_ms) >= options_.max_span_ms) {
      result.ended = close(*open_, signal.timestamp);
      open_ = open_new(signal, std::move(key));
    }
  }
  result.open = record_of(*open_, std::nullopt);
  return result;
}

std::optional<Episode> EpisodeBuilder::snapshot() const {
  if (!open_) return std::nullopt;
  return record_of(*open_, std::nullopt);
}

std::optional<EpisodeSurface> EpisodeBuilder::open_surface() const {
  if (!open_) return std::nullopt;
  return EpisodeSurface{open_->url, open_->category, open_->idle};
}

std::optional<EndedEpisode> EpisodeBuilder::finalize(std::optional<int64_t> end_ms) {
  if (!open_) return std::nullopt;
  OpenEpisode open = std::move(*open_);
  open_.reset();
  return close(open, end_ms.value_or(open.last_ms));
}

}  // namespace selk::engine
