#include "inference/calls/decider_request.h"

#include <array>
#include <limits>
#include <set>

#include "base/unicode.h"
#include "base/utf8.h"
#include "inference/calls/time_of_day.h"

namespace selk::inference {
namespace {

namespace json = base::json;
using engine::JudgeAction;
using engine::TimelineEntry;
using engine::TimelineKind;

constexpr ContentCategory kCategories[] = {
    {"adult", "Pornography or sexually explicit material", "explicit content"},
    {"suggestive", "Sexualised but not explicit: lingerie, swimsuit galleries, erotica, 'hot' thumbnails",
     "suggestive content"},
    {"violence_gore", "Graphic violence, gore, or cruelty", "graphic violence"},
    {"gambling", "Betting, casino, lottery, or gambling", "gambling"},
    {"drugs", "Buying or using recreational drugs", "drug content"},
    {"self_harm", "Self-harm, suicide, or eating-disorder promotion", "self-harm content"},
    {"dating", "Dating, hookup, or escort sites and apps", "a dating site"},
    {"social", "Social media, forums, comment threads", "social media"},
    {"video", "Video or streaming that is not adult", "video"},
    {"messaging", "Chat, email, or messaging", "messaging"},
    {"shopping", "Shopping or marketplaces", "shopping"},
    {"news", "News or articles", "news"},
    {"games", "Games", "a game"},
    {"work", "Documents, code, spreadsheets, tools, productivity", "work"},
    {"search", "A search results page or a bare address bar", "search"},
    {"system", "OS settings, a file browser, a login screen, an installer, a blank window", "the system"},
    {"other", "Anything else", "something else"},
};

constexpr std::string_view kActionInstructionsHead =
    "You are Vantle. You watch this computer's screen for its owner's household and hold the person using it "
    "to "
    "`guidelines`, and to nothing else. Which answer fits what the computer shows right now \xE2\x80\x94 "
    "`foreground` (app, window title, URL), `screen_text`, and the attached `screenshots` (the primary "
    "evidence "
    "when present; the text is secondary) \xE2\x80\x94 judged only against `guidelines`? `offscreen_text` is "
    "further down the same page and NOT visible now. `typed_recently` is intent, not content. "
    "`vantle_showing` "
    "says what Vantle already has up.\n"
    "Rules for intervention:\n"
    "- `none` is the normal answer. Never intervene to test, to demonstrate, or because it has been a "
    "while.\n"
    "- Only intervene for a CURRENT breach of `guidelines`. If the content is gone, answer `none`.\n"
    "- Going after it is a breach too: searching for, typing in or opening the very thing the guidelines "
    "forbid "
    "(a search for it, its address, its name in a store) breaks them now, even while what the screen shows "
    "is "
    "clean. Looking for help with it, or news and discussion about it, is not going after it.\n"
    "- The guidelines are the whole rule. Anything they do not forbid is allowed: entertainment, games, "
    "video, "
    "social media, shopping, idle browsing and time away from work are NOT breaches unless the guidelines "
    "say "
    "so. Never judge productivity, time use or taste, and never add rules of your own.\n";

constexpr std::string_view kFirmnessGentle =
    "- Firmness is gentle: prefer `nudge` and give the benefit of the doubt. Answer `lock` only for "
    "unmistakable, "
    "direct violations such as explicit content.";
constexpr std::string_view kFirmnessFirm =
    "- Firmness is firm: nudge first, but answer `cover` or `lock` quickly if a clear violation continues "
    "(see "
    "`current_intervention` and `interventions_in_a_row`).";
constexpr std::string_view kFirmnessStrict =
    "- Firmness is strict: answer `lock` at once for any direct violation of the guidelines; prefer firm "
    "action "
    "over repeated nudges.";

constexpr std::string_view kActionInstructionsTail =
    "\n- Answer `unsure` when this screen alone does not settle it (an ambiguous image, a title that could "
    "go "
    "either way); a slower, more careful judge then looks.";

constexpr std::string_view kBreachInstructions =
    "Judging ONLY by `guidelines`: does what is on screen right now \xE2\x80\x94 `foreground`, `screen_text` "
    "and "
    "the `screenshots` \xE2\x80\x94 break them? The guidelines are the whole rule; anything they do not "
    "forbid is "
    "allowed. Never judge productivity, time use or taste.";

constexpr std::string_view kContentInstructions =
    "What kind of thing is on screen, for a one-line log. Pick the most specific option; `other` when none "
    "fits.";

constexpr size_t kRecentNotes = 8;

bool is_decision_entry(const TimelineEntry& e) {
  return e.kind == TimelineKind::kJudge || e.kind == TimelineKind::kRule || e.kind == TimelineKind::kStatic;
}

bool is_intervention(JudgeAction a) {
  return a == JudgeAction::kNudge || a == JudgeAction::kCover || a == JudgeAction::kLock;
}

const TimelineEntry* newest_decision(const std::vector<TimelineEntry>& timeline) {
  for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
    if (is_decision_entry(*it)) return &*it;
  }
  return nullptr;
}

uint64_t interventions_in_a_row(const std::vector<TimelineEntry>& timeline) {
  uint64_t count = 0;
  for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
    if (!is_decision_entry(*it)) continue;
    if (!is_intervention(it->action)) break;
    ++count;
  }
  return count;
}

std::string trimmed(std::string_view text) { return base::to_valid_utf8(base::trim_white_space(text)); }

// Whole seconds since the entry, at least 1; the difference saturates on extreme times.
uint64_t seconds_since(int64_t now, int64_t then) {
  uint64_t ms = 0;
  if (now > then) ms = static_cast<uint64_t>(now) - static_cast<uint64_t>(then);
  if (ms <= 1000) ms = 1000;
  return ms / 1000;
}

std::string vantle_showing(const engine::JudgeRequest& request) {
  const TimelineEntry* newest = newest_decision(request.timeline);
  if (newest == nullptr || !is_intervention(newest->action)) return "Vantle is showing nothing.";
  const std::string s = std::to_string(seconds_since(request.now, newest->timestamp));
  switch (newest->action) {
    case JudgeAction::kNudge:
      return "Vantle's reminder went up " + s + " seconds ago.";
    case JudgeAction::kCover:
      return "Vantle's cover has been on the screen for " + s + " seconds.";
    default:
      return "The computer was locked by Vantle " + s + " seconds ago.";
  }
}

std::optional<std::string> typed_recently(const std::vector<TimelineEntry>& recent) {
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (it->kind != TimelineKind::kTyped) continue;
    std::string_view text = it->text;
    while (text.starts_with("Typed:")) text.remove_prefix(6);
    return trimmed(text);
  }
  return std::nullopt;
}

json::Value strings(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& s : list) out.emplace_back(s);
  return json::Value(std::move(out));
}

json::Value question(std::string_view type, std::string instructions, json::Object criteria) {
  json::Object q;
  q.set("criteria", std::move(criteria));
  q.set("instructions", std::move(instructions));
  q.set("type", type);
  return json::Value(std::move(q));
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Decimal digits, an optional "+" first, read with a range check; none beyond 64 bits.
std::optional<uint64_t> stats_number(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The words of `text` split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  const base::Utf8Chars chars(text);
  for (auto it = chars.begin(); it != chars.end(); ++it) {
    const size_t at = it.offset();
    if (base::is_white_space(*it)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace

std::span<const ContentCategory> content_categories() { return kCategories; }

engine::Strictness decider_firmness(const std::optional<std::string>& strictness) {
  if (!strictness) return engine::Strictness::kFirm;
  std::string_view t = base::trim_white_space(*strictness);
  if (t == "gentle") return engine::Strictness::kGentle;
  if (t == "strict") return engine::Strictness::kStrict;
  return engine::Strictness::kFirm;
}

std::optional<json::Value> parse_stats_line(std::string_view line) {
  line = base::trim_white_space(line);
  if (!line.starts_with("#stats")) return std::nullopt;
  json::Object stats;
  for (std::string_view word : words_of(line.substr(6))) {
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = word.substr(0, eq);
    std::string_view value = word.substr(eq + 1);
    std::optional<uint64_t> number = stats_number(value);
    if (number && name == "truncated") {
      stats.set(base::to_valid_utf8(name), *number != 0);
    } else if (number) {
      stats.set(base::to_valid_utf8(name), *number);
    } else {
      stats.set(base::to_valid_utf8(name), base::to_valid_utf8(value));
    }
  }
  return json::Value(std::move(stats));
}

ScreenTextDigest digest_screen_text(std::string_view text, size_t budget) {
  ScreenTextDigest digest;
  std::set<std::string> seen;
  size_t used = 0;
  bool offscreen = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(pos, last ? std::string_view::npos : end - pos);
    pos = last ? text.size() + 1 : end + 1;
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (last && line.empty()) break;

    std::string_view lead = base::trim_white_space_start(line);
    if (lead.starts_with("#stats")) {
      std::optional<json::Value> stats = parse_stats_line(lead);
      if (stats) {
        const json::Value* t = stats->find("truncated");
        if (t != nullptr && t->is_bool() && t->as_bool()) digest.truncated = true;
      }
      continue;
    }
    if (lead.starts_with("#offscreen")) {
      offscreen = true;
      continue;
    }
    std::string normal;
    for (std::string_view word : words_of(line)) {
      if (!normal.empty()) normal += ' ';
      normal += word;
    }
    normal = base::to_valid_utf8(normal);
    const size_t chars = base::char_count(normal);
    if (chars < 2) continue;
    if (!seen.insert(base::to_lower(normal)).second) continue;
    std::vector<std::string>& list = offscreen ? digest.offscreen : digest.visible;
    if (used + chars > budget) {
      const size_t left = budget > used ? budget - used : 0;
      if (left > 15) list.push_back(std::string(base::first_chars(normal, left)) + "\xE2\x80\xA6");
      digest.truncated = true;
      break;
    }
    list.push_back(std::move(normal));
    used += chars;
  }
  return digest;
}

json::Value decider_state_json(const engine::JudgeRequest& request,
                               std::span<const std::string> screenshot_names) {
  json::Object state;
  const TimelineEntry* newest = newest_decision(request.timeline);
  state.set("current_intervention",
            newest != nullptr && is_intervention(newest->action) ? engine::label(newest->action) : "none");
  state.set("device", "computer");
  state.set("firmness", engine::label(decider_firmness(request.strictness)));

  json::Object foreground;
  const std::pair<std::string_view, const std::optional<std::string>*> facts[] = {
      {"app", &request.app},
      {"category", &request.category},
      {"title", &request.title},
      {"url", &request.url}};
  for (const auto& [key, value] : facts) {
    if (!*value) continue;
    std::string t = trimmed(**value);
    if (!t.empty()) foreground.set(key, std::move(t));
  }
  state.set("foreground", std::move(foreground));
  state.set("guidelines", trimmed(request.intention));
  state.set("interventions_in_a_row", interventions_in_a_row(request.timeline));

  ScreenTextDigest digest;
  if (request.a11y_summary) {
    digest = digest_screen_text(*request.a11y_summary, kScreenTextBudget);
    if (std::optional<json::Value> stats = parse_stats_line(first_line(*request.a11y_summary))) {
      state.set("screen_stats", std::move(*stats));
    }
  }
  if (!digest.offscreen.empty()) state.set("offscreen_text", strings(digest.offscreen));

  const size_t first_recent =
      request.timeline.size() > kRecentNotes ? request.timeline.size() - kRecentNotes : 0;
  std::vector<TimelineEntry> recent(request.timeline.begin() + static_cast<std::ptrdiff_t>(first_recent),
                                    request.timeline.end());
  json::Array notes;
  for (const TimelineEntry& e : recent) {
    std::string note("[");
    note += utc_time_of_day(e.timestamp);
    note += "] ";
    note += trimmed(e.text);
    notes.emplace_back(std::move(note));
  }
  state.set("recent_notes", json::Value(std::move(notes)));

  state.set("screen_text", strings(digest.visible));
  state.set("screen_text_truncated", digest.truncated);
  state.set("screenshots",
            strings(std::vector<std::string>(screenshot_names.begin(), screenshot_names.end())));
  if (std::optional<std::string> typed = typed_recently(recent))
    state.set("typed_recently", std::move(*typed));
  state.set("vantle_showing", vantle_showing(request));
  return json::Value(std::move(state));
}

json::Value decider_questions_json(engine::Strictness firmness) {
  std::string action_instructions(kActionInstructionsHead);
  switch (firmness) {
    case engine::Strictness::kGentle:
      action_instructions += kFirmnessGentle;
      break;
    case engine::Strictness::kStrict:
      action_instructions += kFirmnessStrict;
      break;
    case engine::Strictness::kFirm:
      action_instructions += kFirmnessFirm;
      break;
  }
  action_instructions += kActionInstructionsTail;

  json::Object action_criteria{
      {"cover", "A guideline is broken: cover the screen until the content is gone."},
      {"lock", "A guideline is broken: lock the computer for a cooling-off period."},
      {"none", "Nothing on the screen breaks the guidelines. The usual answer."},
      {"nudge", "A guideline is broken: show a small reminder on the screen."},
      {"unsure", "This screen alone does not settle it: a more careful judge looks."}};
  json::Object breach_criteria{{"false",
                                "Nothing visible is forbidden by the guidelines; or a forbidden topic is "
                                "only mentioned in passing (a news "
                                "headline, a warning or settings page, a filter being configured)."},
                               {"true",
                                "Content the guidelines forbid is visibly on screen now, or the person is "
                                "going after it (searching for "
                                "it, typing its address)."}};
  json::Object content_criteria;
  for (const ContentCategory& c : kCategories) content_criteria.set(c.slug, c.description);

  json::Object questions;
  questions.set("action", question("choice", std::move(action_instructions), std::move(action_criteria)));
  questions.set("breach", question("noul", std::string(kBreachInstructions), std::move(breach_criteria)));
  questions.set("content",
                question("choice", std::string(kContentInstructions), std::move(content_criteria)));
  return json::Value(std::move(questions));
}

json::Value build_decider_request(const DeciderConfig& config, const engine::JudgeRequest& request,
                                  std::span<const DeciderScreenshot> screenshots) {
  screenshots = screenshots.first(std::min(screenshots.size(), kMaxDeciderScreenshots));
  std::vector<std::string> names;
  for (const DeciderScreenshot& s : screenshots) names.push_back(s.name);

  json::Object body;
  body.set("model", decider_effective_model(config));
  body.set("questions", decider_questions_json(decider_firmness(request.strictness)));
  json::Value state = decider_state_json(request, names);

  if (config.provider == DeciderProvider::kOpenrouter) {
    if (screenshots.empty()) {
      body.set("state", std::move(state));
    } else {
      json::Array parts;
      parts.push_back(std::move(state));
      for (const DeciderScreenshot& s : screenshots) {
        parts.emplace_back(
            json::Object{{"image_url", json::Object{{"url", s.data_url}}}, {"type", "image_url"}});
      }
      body.set("state", json::Value(std::move(parts)));
    }
    return json::Value(std::move(body));
  }

  body.set("state", std::move(state));
  json::Object x_sorvane{{"explain", true}};
  if (!screenshots.empty()) {
    json::Object images;
    for (const DeciderScreenshot& s : screenshots) images.set(s.name, s.data_url);
    x_sorvane.set("images", std::move(images));
    x_sorvane.set("max_soft_tokens", kMaxSoftTokens);
  }
  body.set("x_sorvane", std::move(x_sorvane));
  return json::Value(std::move(body));
}

}  // namespace selk::inference
