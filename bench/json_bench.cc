// Throughput of the JSON layer against Debian's nlohmann-json on the same documents: a 1 MB
// settings-like document (pretty text, nested sections, long lists of hosts) and a 10 MB array of
// event-like objects (compact text). Bytes processed are the input text's length for parsing and
// the written text's length for writing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.h"

namespace {

namespace json = selk::base::json;

// A small deterministic generator, so both libraries see the very same bytes in every run.
struct Rng {
  uint64_t s = 0x9e3779b97f4a7c15ULL;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  double unit() { return static_cast<double>(next() % 1000000) / 1000000.0; }
};

std::string host(Rng& r) {
  static const char* kWords[] = {"news",  "shop", "video", "social", "mail",
                                 "cloud", "game", "forum", "wiki",   "blog"};
  static const char* kTlds[] = {".com", ".net", ".org", ".io", ".de", ".co.uk"};
  return std::string(kWords[r.next() % 10]) + std::to_string(r.next() % 100000) + kTlds[r.next() % 6];
}

// Files are written in declaration order, not sorted: write every object's keys in reverse
// bytewise order so the parsers meet unsorted keys, as they do in the real files.
void write_reversed(json::TextWriter& w, const json::Value& v) {
  if (const json::Object* o = v.object_if()) {
    w.begin_object();
    for (auto it = o->members().rbegin(); it != o->members().rend(); ++it) {
      w.key(it->key);
      write_reversed(w, it->value);
    }
    w.end_object();
  } else if (const json::Array* a = v.array_if()) {
    w.begin_array();
    for (const json::Value& e : *a) write_reversed(w, e);
    w.end_array();
  } else {
    w.value(v);
  }
}

std::string reversed_keys_pretty(const json::Value& v) {
  std::string out;
  json::TextWriter w(out, json::TextWriter::Style::kPretty);
  write_reversed(w, v);
  return out;
}

std::string reversed_keys_compact(const json::Value& v) {
  std::string out;
  json::TextWriter w(out, json::TextWriter::Style::kCompact);
  write_reversed(w, v);
  return out;
}

const std::string& settings_text() {
  static const std::string text = [] {
    Rng r;
    json::Value v;
    v["version"] = 1;
    v["setup_complete"] = true;
    v["strictness"] = "firm";
    v["data_collection"] = "observations";
    json::Value& ladder = v["ladder"];
    ladder["base_ms"] = 90000;
    ladder["nudge_after"] = 2;
    ladder["cover_after"] = 4;
    ladder["lock_minutes"] = 15.5;
    json::Value& cadence = v["cadence"];
    cadence["check_ms"] = 5000;
    cadence["idle_s"] = 300;
    json::Value& decider = v["decider"];
    decider["provider"] = "sorvane";
    decider["model"] = "sorvane-1.1-decision";
    decider["endpoint"] = "https://api.example.com/v1/decide";
    decider["api_key"] = "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAA";
    decider["threshold"] = 0.62;
    json::Value& guidelines = v["guidelines"];
    for (int i = 0; i < 400; ++i) {
      json::Value g;
      g["id"] = "g-" + std::to_string(i);
      g["text"] =
          "Stay away from endless feeds during work hours, unless it is for research \xe2\x80\x94 item " +
          std::to_string(i);
      g["strength"] = i % 3 == 0 ? "firm" : "gentle";
      g["enabled"] = i % 5 != 0;
      g["weight"] = r.unit();
      guidelines.push_back(std::move(g));
    }
    json::Value& sites = v["site_rules"];
    for (const char* list : {"block_hosts", "allow_hosts", "watch_hosts"}) {
      json::Value& hosts = sites[list];
      for (int i = 0; i < 13000; ++i) hosts.push_back(host(r));
    }
    sites["block_categories"] = json::Array{"adult", "gambling", "social", "video"};
    json::Value& schedules = v["access"]["schedules"];
    for (int i = 0; i < 50; ++i) {
      json::Value s;
      s["weekday"] = static_cast<int>(r.next() % 8) - 1;
      s["start_minute"] = r.next() % 1440;
      s["end_minute"] = r.next() % 1440;
      schedules.push_back(std::move(s));
    }
    return reversed_keys_pretty(v);
  }();
  return text;
}

const std::string& events_text() {
  static const std::string text = [] {
    Rng r;
    static const char* kActions[] = {"none", "message", "nudge", "cover", "lock"};
    static const char* kApps[] = {"chrome.exe", "firefox.exe", "code.exe", "explorer.exe", "discord.exe"};
    std::string out = "[";
    uint64_t t = 1700000000000;
    for (int i = 0; out.size() < 10 * 1000 * 1000; ++i) {
      json::Value e;
      t += r.next() % 10000;
      e["seq"] = i;
      e["kind"] = "verdict";
      e["episode_id"] = "ep-" + std::to_string(i / 7);
      e["rung"] = r.next() % 4;
      json::Value& verdict = e["verdict"];
      verdict["verdict_id"] = "v-" + std::to_string(i);
      verdict["timestamp"] = t;
      verdict["action"] = kActions[r.next() % 5];
      verdict["confidence"] = r.unit();
      verdict["reason"] =
          "The page \"" + host(r) + "\" looks like a feed; guideline g-" + std::to_string(r.next() % 400);
      verdict["signals_used"] = json::Array{"pact:g-12", "tier0"};
      verdict["override"] = nullptr;
      json::Value& episode = e["episode"];
      episode["app"] = kApps[r.next() % 5];
      episode["title"] = "Caf\xc3\xa9 menu \xe2\x80\x93 " + host(r);
      episode["url"] = "https://" + host(r) + "/path/" + std::to_string(r.next() % 100000) + "?q=a%20b";
      episode["start_time"] = t - 60000;
      episode["end_time"] = nullptr;
      if (i > 0) out += ',';
      out += reversed_keys_compact(e);
    }
    out += ']';
    return out;
  }();
  return text;
}

void parse_selk(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto v = json::parse(text);
    if (!v.ok()) state.SkipWithError(v.error().message().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void parse_nlohmann(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void write_selk(benchmark::State& state, const std::string& text, bool pretty) {
  json::Value v = *json::parse(text);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = pretty ? json::to_pretty_text(v) : json::to_compact_text(v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void write_nlohmann(benchmark::State& state, const std::string& text, bool pretty) {
  nlohmann::json v = nlohmann::json::parse(text);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = pretty ? v.dump(2) : v.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ParseSettings_Selk(benchmark::State& s) {
  s.counters["doc_bytes"] = static_cast<double>(settings_text().size());
  parse_selk(s, settings_text());
}
void BM_ParseSettings_Nlohmann(benchmark::State& s) { parse_nlohmann(s, settings_text()); }
void BM_WriteSettingsPretty_Selk(benchmark::State& s) { write_selk(s, settings_text(), true); }
void BM_WriteSettingsPretty_Nlohmann(benchmark::State& s) { write_nlohmann(s, settings_text(), true); }
void BM_ParseEvents_Selk(benchmark::State& s) {
  s.counters["doc_bytes"] = static_cast<double>(events_text().size());
  parse_selk(s, events_text());
}
void BM_ParseEvents_Nlohmann(benchmark::State& s) { parse_nlohmann(s, events_text()); }
void BM_WriteEventsCompact_Selk(benchmark::State& s) { write_selk(s, events_text(), false); }
void BM_WriteEventsCompact_Nlohmann(benchmark::State& s) { write_nlohmann(s, events_text(), false); }

BENCHMARK(BM_ParseSettings_Selk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSettings_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSettingsPretty_Selk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSettingsPretty_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEvents_Selk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEvents_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteEventsCompact_Selk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteEventsCompact_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
