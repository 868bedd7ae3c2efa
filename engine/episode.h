// Raw observations and the episode builder.
//
// `normalize_signal` turns one raw observation into a clean `Signal`. The `EpisodeBuilder` groups
// consecutive signals into episodes: a stretch of activity on one surface (one application and one
// site category), closed by a change of surface or once it has lasted `max_span_ms` since its start.
// The builder is plain state owned by one engine and used under that engine's lock; it reads no clock
// (every time comes from the signals or the caller), does no input or output and never fails. Times
// are used unchanged: a signal older than the episode's start gives a negative duration, which
// continues the episode and is never frozen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "engine/types.h"

namespace selk::engine {

// A raw observation as received; every field may be absent.
struct SignalDto {
  std::optional<int64_t> timestamp;
  std::optional<std::string> type;
  std::optional<std::string> app;
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> category;
  std::optional<double> idle_seconds;
  std::optional<bool> media_playing;

  friend bool operator==(const SignalDto&, const SignalDto&) = default;
};

// The one failure of `normalize_signal`: the type text is not a signal type; code word
// kUnknownSignalTypeCode, sentence "unknown signal type: {type}".
using NormalizeError = base::Error;
inline constexpr std::string_view kUnknownSignalTypeCode = "unknown_signal_type";

// The clean form of `raw`. An absent timestamp takes `fallback_ms`. App and title are trimmed of white
// space; url and category are trimmed and lower-cased; each is absent when nothing is left. A
// negative or NaN idle time is absent. Fails (a `NormalizeError`) with "unknown signal type: {type}"
// unless the type is exactly one of the six type texts; an absent type reads "None".
[[nodiscard]] base::Result<Signal> normalize_signal(const SignalDto& raw, int64_t fallback_ms);

struct EpisodeBuilderOptions {
  std::string id_prefix = "ep-";
  int64_t frozen_after_ms = 10000;  // shorter episodes are never frozen
  int64_t max_span_ms = 60000;      // measured from the episode's start
  double idle_after_secs = 60.0;    // an idle report of at least this marks the episode idle
};

// The episode being built.
struct OpenEpisode {
  std::string id;
  std::string surface_key;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> category;
  std::optional<std::string> url;
  int64_t start_ms = 0;
  int64_t last_ms = 0;
  bool saw_input = false;
  bool media_playing = false;
  bool idle = false;
};

// An episode that ended, with the surface it ended on.
struct EndedEpisode {
  Episode episode;
  EpisodeSurface surface;
};

// What one consumed signal did: the episode it ended, if any, and the one now open.
struct Consumed {
  std::optional<EndedEpisode> ended;
  Episode open;
};

class EpisodeBuilder {
 public:
  EpisodeBuilder() = default;
  explicit EpisodeBuilder(EpisodeBuilderOptions options) : options_(std::move(options)) {}

  // Feeds one signal; afterwards exactly one episode is open.
  Consumed consume(const Signal& signal);
  // The record of the open episode without an end time, or nothing.
  std::optional<Episode> snapshot() const;
  // The surface of the open episode, or nothing.
  std::optional<EpisodeSurface> open_surface() const;
  // Ends the open episode at `end_ms` (its last signal's time when absent) and leaves none open;
  // nothing when none is open.
  std::optional<EndedEpisode> finalize(std::optional<int64_t> end_ms);

  const EpisodeBuilderOptions& options() const { return options_; }
  // How many episodes were opened so far.
  uint64_t counter() const { return counter_; }

  // A new episode opened by `signal` under `surface_key`; advances the counter.
  OpenEpisode open_new(const Signal& signal, std::string surface_key);

 private:
  Episode record_of(const OpenEpisode& open, std::optional<int64_t> end_ms) const;
  EndedEpisode close(const OpenEpisode& open, int64_t end_ms) const;

  EpisodeBuilderOptions options_;
  std::optional<OpenEpisode> open_;
  uint64_t counter_ = 0;
};

// Applies the signal's title, url, category, idle, input and media state to `episode`.
void apply_signal_state(OpenEpisode& episode, const Signal& signal, double idle_after_secs);

}  // namespace selk::engine
