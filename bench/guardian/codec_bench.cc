// The guardian's message codec against Debian's nlohmann-json on the same lines: decoding a
// heartbeat line (about 400 bytes) and a propose_settings line with full governed settings (about
// 2 KB) into typed requests, against nlohmann's parse of the same lines into its value; writing a
// status answer with 50 tamper events and a welcome, against nlohmann's dump of the same answers
// held as its value. Bytes processed are the lines' lengths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/codec.h"
#include "guardian/common/pipe/message_codec.h"
#include "vantle/config/governed_settings.h"

namespace {

namespace json = selk::base::json;
namespace vantle = selk::vantle;
using selk::guardian::GuardianToApp;

std::string heartbeat_line() {
  vantle::AppStatus s;
  s.app_version = "0.1.0 (build 2026-12-26, channel stable, desktop shell webkit)";
  s.pid = 48213;
  s.watching = true;
  s.paused_until_ms = 1767000000000;
  s.sighted = true;
  s.judge_ready = true;
  s.showing = vantle::InterventionCover{
      "You asked Selk to keep you off shopping sites during work hours; this page is one."};
  s.last_judged_ms = 1766999999123;
  s.settings_hash = "9f2c5d1e0b7a4c3f8e6d5b4a392817160f0e0d0c0b0a09080706050403020100";
  return *vantle::write_envelope(17, json::to_value(vantle::AppToGuardian(vantle::HeartbeatRequest{s})));
}

std::string propose_line() {
  vantle::GovernedSettings g;
  g.intention =
      "Keep my evenings for my family: no shopping, no endless video, no gambling, and news only at lunch.";
  g.llm = vantle::GovernedLlm{"openai-compatible", "small-judge-1", "https://llm.example.org/v1"};
  for (int i = 0; i < 12; ++i) {
    g.sites.block_domains.push_back("shop" + std::to_string(i) + ".example.com");
    g.sites.allow_domains.push_back("school" + std::to_string(i) + ".example.org");
  }
  for (int i = 0; i < 10; ++i)
    g.protection.dns.allow_domains.push_back("work" + std::to_string(i) + ".example.net");
  vantle::GateTicket ticket{"loosen_settings", 1766999999000, 1767000299000, "password",
                            "c2VhbGVkIGJ5IHRoZSBndWFyZGlhbidzIG93biBrZXkgb2YgMzIgYnl0ZXM="};
  return *vantle::write_envelope(
      18, json::to_value(vantle::AppToGuardian(vantle::ProposeSettingsRequest{json::to_value(g), ticket})));
}

GuardianToApp status_answer() {
  vantle::StatusAnswer a;
  a.status = vantle::ProtectorStatus{true,
                                     "guardian",
                                     "1.0.1",
                                     std::nullopt,
                                     12,
                                     vantle::ProtectionLevel::kStrict,
                                     {"install the browser policy helper"}};
  for (int i = 0; i < 50; ++i) {
    a.tamper.push_back(vantle::TamperEvent{static_cast<vantle::TamperKind>(i % 16), 1766999000000 + i,
                                           i % 3 == 0 ? "" : "the DNS servers of adapter Ethernet 2 changed",
                                           i % 2 == 0});
  }
  return a;
}

GuardianToApp welcome_answer() {
  return vantle::WelcomeAnswer{
      1, "1.0.1",
      vantle::ProtectorStatus{
          true, "guardian", "1.0.1", std::nullopt, 12, vantle::ProtectionLevel::kStandard, {}}};
}

void decode(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    auto envelope = selk::guardian::read_request_envelope(line);
    auto value = selk::guardian::parse_message(envelope->msg);
    auto request = selk::guardian::deserialize_app_to_guardian(std::move(*value));
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void nlohmann_parse(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void write(benchmark::State& state, const GuardianToApp& answer) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto line = selk::guardian::serialize_guardian_to_app(5, answer);
    bytes = line->size();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void nlohmann_dump(benchmark::State& state, const GuardianToApp& answer) {
  const nlohmann::json value = nlohmann::json::parse(*selk::guardian::serialize_guardian_to_app(5, answer));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string line = value.dump();
    line += '\n';
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_DecodeHeartbeat(benchmark::State& s) { decode(s, heartbeat_line()); }
void BM_NlohmannParseHeartbeat(benchmark::State& s) { nlohmann_parse(s, heartbeat_line()); }
void BM_DecodeProposeSettings(benchmark::State& s) { decode(s, propose_line()); }
void BM_NlohmannParseProposeSettings(benchmark::State& s) { nlohmann_parse(s, propose_line()); }
void BM_WriteStatus50(benchmark::State& s) { write(s, status_answer()); }
void BM_NlohmannDumpStatus50(benchmark::State& s) { nlohmann_dump(s, status_answer()); }
void BM_WriteWelcome(benchmark::State& s) { write(s, welcome_answer()); }
void BM_NlohmannDumpWelcome(benchmark::State& s) { nlohmann_dump(s, welcome_answer()); }

BENCHMARK(BM_DecodeHeartbeat);
BENCHMARK(BM_NlohmannParseHeartbeat);
BENCHMARK(BM_DecodeProposeSettings);
BENCHMARK(BM_NlohmannParseProposeSettings);
BENCHMARK(BM_WriteStatus50);
BENCHMARK(BM_NlohmannDumpStatus50);
BENCHMARK(BM_WriteWelcome);
BENCHMARK(BM_NlohmannDumpWelcome);

}  // namespace
