#include "inference/calls/llm_judge.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/crypto/base64.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "inference/calls/decider_client.h"
#include "inference/calls/frame_jpeg.h"
#include "inference/calls/llm_answer.h"
#include "inference/calls/llm_request.h"

namespace selk::inference {
namespace {

namespace json = base::json;
namespace http = base::http;

constexpr size_t kCallErrorChars = 200;

uint64_t elapsed_ms(int64_t from, int64_t to) { return to > from ? static_cast<uint64_t>(to - from) : 0; }

int64_t saturating_add(int64_t a, uint64_t b) {
  const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - std::max<int64_t>(a, 0));
  return b >= room ? std::numeric_limits<int64_t>::max() : a + static_cast<int64_t>(b);
}

std::vector<http::Header> llm_headers(const ByokConfig& settings, LlmDialect dialect) {
  const std::string key(base::trim_white_space(settings.api_key));
  std::vector<http::Header> headers = {{"content-type", "application/json"}};
  if (dialect == LlmDialect::kMessages) {
    headers.push_back({"x-api-key", key});
    headers.push_back({"anthropic-version", "2023-06-01"});
  } else if (!key.empty()) {
    headers.push_back({"authorization", "Bearer " + key});
  }
  return headers;
}

void remove_members(json::Value& body, const std::vector<std::string>& names) {
  if (!body.is_object()) return;
  for (const std::string& name : names) body.as_object().erase(name);
}

json::Value optional_count(const std::optional<uint64_t>& v) { return v ? json::Value(*v) : json::Value(); }
json::Value optional_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

// The figures of the call this judgement recorded, for its log entry.
json::Value call_detail(const ModelCall& call) {
  return json::Object{
      {"cached_tokens", optional_count(call.usage.cached_tokens)},
      {"cost_usd", call.usage.cost_usd ? json::Value(*call.usage.cost_usd) : json::Value()},
      {"history_turns", call.history_turns},
      {"input_tokens", optional_count(call.usage.input_tokens)},
      {"output_tokens", optional_count(call.usage.output_tokens)},
      {"served_model", optional_text(call.served_model)},
      {"served_provider", optional_text(call.served_provider)},
  };
}

}  // namespace

LlmJudge::LlmJudge(ByokConfig settings, const LlmJudgeOptions& options)
    : settings_(std::move(settings)),
      clock_(options.clock != nullptr ? *options.clock : base::SystemClock::instance()),
      records_(options.records != nullptr ? *options.records : JudgeRecords::process()),
      http_(http::ClientOptions{.timeout_ms = kLlmTimeoutMs, .allow_loopback_http = true},
            options.transport) {}

void LlmJudge::clear_chat_memory() {
  auto memory = memory_.lock();
  if (!memory.poisoned()) *memory = ChatMemory{};
}

ChatMemory LlmJudge::chat_memory_snapshot() {
  auto memory = memory_.lock();
  return memory.poisoned() ? ChatMemory{} : *memory;
}

void LlmJudge::pause_for(uint64_t seconds) {
  const int64_t until =
      saturating_add(clock_.monotonic_ms(), seconds > UINT64_MAX / 1000 ? UINT64_MAX : seconds * 1000);
  auto pause = pause_.lock();
  if (!pause.poisoned()) *pause = until;
}

std::optional<uint64_t> LlmJudge::pause_seconds_left() {
  const int64_t now = clock_.monotonic_ms();
  auto pause = pause_.lock();
  if (pause.poisoned() || !*pause || **pause <= now) return std::nullopt;
  return std::max<uint64_t>(1, elapsed_ms(now, **pause) / 1000);
}

base::Result<std::shared_ptr<LlmJudge>> new_llm_judge(ByokConfig settings, const LlmJudgeOptions& options) {
  if (std::optional<std::string> fault = llm_config_error(settings)) return base::Error(*fault);
  return std::make_shared<LlmJudge>(std::move(settings), options);
}

std::string llm_judge_label(const ByokConfig& settings) {
  return "byok:" + settings.provider + ":" + settings.model + ":" +
         std::string(output_style_name(settings.output)) + ":think-" +
         std::string(thinking_name(settings.thinking)) + ":" + std::string(memory_name(settings.memory));
}

engine::Judgment withhold_message(engine::Judgment judgment) {
  if (judgment.action != engine::JudgeAction::kMessage) return judgment;
  judgment.action = engine::JudgeAction::kNone;
  if (base::trim_white_space(judgment.note).empty()) judgment.note = std::move(judgment.message);
  judgment.message.clear();
  return judgment;
}

base::Result<json::Value> post_llm_request(LlmJudge& judge, const json::Value& body) {
  const ByokConfig& settings = judge.settings();
  SELK_ASSIGN_OR_RETURN(std::string url, llm_endpoint_url(settings));
  const LlmDialect dialect = llm_dialect(settings.provider);
  base::Result<http::Response> answer =
      judge.http().post(url, llm_headers(settings, dialect), json::to_compact_text(body));
  if (!answer.ok()) {
    const std::string& why = answer.error().message();
    if (why == http::body_too_large_text(judge.http().options().max_body_bytes)) {
      return base::Error("read response: " + why);
    }
    return base::Error("network error: " + base::to_valid_utf8(why));
  }
  const int status = answer->status;
  if (status >= 200 && status <= 299) {
    base::Result<json::Value> parsed = json::parse(answer->body);
    if (!parsed.ok()) return base::Error("provider returned non-JSON: " + parsed.error().message());
    return parsed;
  }
  const std::string code = "HTTP " + std::to_string(status);
  if (std::optional<uint64_t> pause = rate_limit_pause(status, answer->header("retry-after"))) {
    judge.pause_for(*pause);
    std::string text = code + ": the provider is rate-limiting or overloaded; pausing judgements for " +
                       std::to_string(*pause) + "s";
    const std::string detail = body_excerpt(answer->body, kRateLimitDetailChars);
    if (!detail.empty()) text += " (" + detail + ")";
    return base::Error(std::move(text));
  }
  if (base::Result<json::Value> parsed = json::parse(answer->body); parsed.ok()) {
    base::Result<LlmReply> read = read_llm_reply(*parsed, dialect);
    if (!read.ok() && read.error().message().starts_with("provider error:")) {
      return base::Error(code + ": " + read.error().message());
    }
  }
  const std::string detail = body_excerpt(answer->body, kStatusDetailChars);
  return base::Error(detail.empty() ? code + " from provider" : code + " from provider: " + detail);
}

base::Result<LlmExchange> send_llm_request(LlmJudge& judge, json::Value body) {
  const ByokConfig& settings = judge.settings();
  const LlmDialect dialect = llm_dialect(settings.provider);
  json::Value probe = body;
  const std::vector<std::string> reasoning =
      apply_thinking_options(probe, dialect, settings.provider, settings.thinking);
  if (judge.reasoning_rejected()) remove_members(body, reasoning);

  const int64_t start = judge.clock().monotonic_ms();
  base::Result<json::Value> answer = post_llm_request(judge, body);
  if (!answer.ok()) {
    const std::string& why = answer.error().message();
    if (!why.starts_with("HTTP 4") || reasoning.empty() || !mentions_thinking_option(why, reasoning)) {
      return answer.error();
    }
    judge.set_reasoning_rejected();
    remove_members(body, reasoning);
    answer = post_llm_request(judge, body);
    if (!answer.ok()) return answer.error();
  }
  LlmExchange exchange;
  exchange.latency_ms = elapsed_ms(start, judge.clock().monotonic_ms());
  exchange.usage = parse_llm_usage(*answer, dialect);
  SELK_ASSIGN_OR_RETURN(exchange.reply, read_llm_reply(*answer, dialect));
  return exchange;
}

namespace {

// The judgement's body and, with the conversation kept, the user turn to keep once it is answered.
struct PreparedBody {
  json::Value body;
  std::optional<json::Value> user_content;
  size_t history_turns = 0;
};

base::Status refuse_while_paused(LlmJudge& judge) {
  if (std::optional<uint64_t> left = judge.pause_seconds_left()) {
    return base::Error("provider rate-limited; next judgement in " + std::to_string(*left) + "s");
  }
  return base::ok_status();
}

base::Result<std::vector<std::string>> encode_screenshots(const std::vector<engine::RawCaptureRef>& frames,
                                                          uint16_t image_width) {
  std::vector<std::string> screenshots;
  screenshots.reserve(frames.size());
  for (const engine::RawCaptureRef& frame : frames) {
    if (!frame) return base::Error("frame buffer does not match its declared dimensions");
    SELK_ASSIGN_OR_RETURN(std::string jpeg, encode_frame_jpeg_base64(*frame, image_width));
    screenshots.push_back(std::move(jpeg));
  }
  return screenshots;
}

// The conversation is read under its lock and the body built outside it.
PreparedBody prepare_body(LlmJudge& judge, const engine::JudgeRequest& request,
                          const std::vector<std::string>& screenshots) {
  const ByokConfig& settings = judge.settings();
  if (settings.memory != Memory::kChat)
    return PreparedBody{build_llm_request(settings, request, screenshots)};
  std::vector<engine::TimelineEntry> events;
  std::vector<ChatTurn> turns;
  {
    auto memory = judge.memory().lock();
    if (!memory.poisoned()) {
      events = events_since_last_reply(*memory, request);
      turns = memory->turns;
    }
  }
  LlmChatRequest chat = build_llm_chat_request(settings, request, screenshots, turns, events);
  return PreparedBody{std::move(chat.body), std::move(chat.user_content), turns.size()};
}

ModelCall begin_call(const std::string& label, uint64_t prepare_ms, const PreparedBody& prepared,
                     size_t images) {
  ModelCall call;
  call.judge = label;
  call.prepare_ms = prepare_ms;
  call.request_bytes = json::to_compact_text(prepared.body).size();
  call.images = images;
  call.history_turns = prepared.history_turns;
  return call;
}

// The verdict in the reply, in the settings' output style.
base::Result<engine::Judgment> read_verdict(const ByokConfig& settings,
                                            const base::Result<LlmExchange>& exchange) {
  if (!exchange.ok()) return exchange.error();
  const LlmReply& reply = exchange->reply;
  base::Result<engine::Judgment> parsed = settings.output == OutputStyle::kTools
                                              ? parse_tool_answer(reply.text, reply.calls)
                                              : parse_json_verdict(reply.text);
  if (!parsed.ok()) {
    return base::Error("the model did not answer in the required format (" + parsed.error().message() +
                       "); this provider or model cannot be used");
  }
  return parsed;
}

void finish_call(ModelCall& call, const base::Clock& clock, int64_t start) {
  call.total_ms = elapsed_ms(start, clock.monotonic_ms());
  call.at_ms = base::clamp_epoch_ms(clock.now_ms());
}

void record_failure(JudgeRecords& records, ModelCall call, JudgeLogEntry entry, const base::Error& error) {
  call.latency_ms = call.total_ms > call.prepare_ms ? call.total_ms - call.prepare_ms : 0;
  call.ok = false;
  call.error = std::string(base::first_chars(base::to_valid_utf8(error.message()), kCallErrorChars));
  records.record_model_usage(std::move(call));
  records.push(log_entry_set_error(std::move(entry), error.message()));
}

void remember_turn(LlmJudge& judge, std::optional<json::Value> user_content, const LlmReply& reply) {
  if (!user_content) return;
  const ByokConfig& settings = judge.settings();
  auto memory = judge.memory().lock();
  if (!memory.poisoned()) {
    store_chat_turn(*memory, ChatTurn{reply.call_ids, std::move(*user_content), reply.assistant_message},
                    settings.chat_max_turns, settings.chat_keep_turns);
  }
}

// Records the answered call; returns its figures for the log entry, taken from this judgement's
// own call because another judgement may record in between.
json::Value record_success(JudgeRecords& records, ModelCall call, const LlmExchange& exchange) {
  call.served_model = exchange.reply.served_model;
  call.served_provider = exchange.reply.served_provider;
  call.latency_ms = exchange.latency_ms;
  call.usage = exchange.usage;
  if (call.latency_ms > 0 && call.usage.output_tokens) {
    call.tps =
        static_cast<double>(*call.usage.output_tokens) / (static_cast<double>(call.latency_ms) / 1000.0);
  }
  call.ok = true;
  json::Value detail = call_detail(call);
  records.record_model_usage(std::move(call));
  return detail;
}

void log_judgment(JudgeRecords& records, JudgeLogEntry entry, const engine::Judgment& judgment,
                  json::Value detail) {
  entry = log_entry_set_action(std::move(entry), judgment);
  entry.detail = std::move(detail);
  records.push(std::move(entry));
}

}  // namespace

base::Result<engine::Judgment> judge_with_llm(LlmJudge& judge, const engine::JudgeRequest& request) {
  SELK_TRY(refuse_while_paused(judge));
  const ByokConfig& settings = judge.settings();
  const base::Clock& clock = judge.clock();
  const int64_t start = clock.monotonic_ms();
  SELK_ASSIGN_OR_RETURN(std::vector<std::string> screenshots,
                        encode_screenshots(request.frames, settings.image_width));
  PreparedBody prepared = prepare_body(judge, request, screenshots);
  const uint64_t prepare_ms = elapsed_ms(start, clock.monotonic_ms());

  const std::string label = llm_judge_label(settings);
  JudgeRecords& records = judge.records();
  JudgeLogEntry entry = records.new_entry("ai", label, request, screenshots.size());
  ModelCall call = begin_call(label, prepare_ms, prepared, screenshots.size());

  base::Result<LlmExchange> exchange = send_llm_request(judge, std::move(prepared.body));
  base::Result<engine::Judgment> verdict = read_verdict(settings, exchange);
  finish_call(call, clock, start);
  if (!verdict.ok()) {
    record_failure(records, std::move(call), std::move(entry), verdict.error());
    return verdict.error();
  }

  remember_turn(judge, std::move(prepared.user_content), exchange->reply);
  json::Value detail = record_success(records, std::move(call), *exchange);
  engine::Judgment judgment = std::move(verdict).value();
  if (!settings.allow_message) judgment = withhold_message(std::move(judgment));
  log_judgment(records, std::move(entry), judgment, std::move(detail));
  return judgment;
}

}  // namespace selk::inference
