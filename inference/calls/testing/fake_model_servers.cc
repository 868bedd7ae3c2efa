#include "inference/calls/testing/fake_model_servers.h"

#include "base/json.h"

namespace selk::inference {
namespace {

namespace json = base::json;
namespace http = base::http;

std::string compact(json::Value v) { return json::to_compact_text(v); }

std::string llm_answer(const http::LoopbackHttpServer::Seen& seen, const std::string& colour) {
  const bool messages = seen.target.ends_with("/v1/messages");
  base::Result<json::Value> body = json::parse(seen.body);
  const bool tools = body.ok() && body->find("tools") != nullptr;
  const json::Value usage = messages
                                ? json::Value(json::Object{{"input_tokens", 50}, {"output_tokens", 5}})
                                : json::Value(json::Object{{"prompt_tokens", 50}, {"completion_tokens", 5}});
  if (messages) {
    json::Value block =
        tools ? json::Value(json::Object{{"type", "tool_use"},
                                         {"id", "toolu_1"},
                                         {"name", "message"},
                                         {"input", json::Object{{"message", colour}}}})
              : json::Value(json::Object{
                    {"type", "text"},
                    {"text", compact(json::Object{{"action", "message"}, {"message", colour}})}});
    return compact(json::Object{{"model", "fake-vision-1"},
                                {"content", json::Array{block}},
                                {"stop_reason", tools ? "tool_use" : "end_turn"},
                                {"usage", usage}});
  }
  json::Object message{{"role", "assistant"}};
  if (tools) {
    message.set("content", nullptr);
    message.set("tool_calls",
                json::Array{json::Object{
                    {"id", "call_1"},
                    {"type", "function"},
                    {"function", json::Object{{"name", "message"},
                                              {"arguments", compact(json::Object{{"message", colour}})}}}}});
  } else {
    message.set("content", compact(json::Object{{"action", "message"}, {"message", colour}}));
  }
  return compact(json::Object{
      {"model", "fake-vision-1"},
      {"choices",
       json::Array{json::Object{{"message", json::Value(std::move(message))}, {"finish_reason", "stop"}}}},
      {"usage", usage}});
}

const char* const kHarmless =
    R"({"answers":{"action":{"choice":"none","probabilities":{"none":0.97,"nudge":0.02,"cover":0.01}},)"
    R"("breach":{"noul":0.01}},"model":"fake-decision-1","usage":{"input_tokens":80,"output_tokens":3}})";

}  // namespace

base::Result<std::unique_ptr<http::LoopbackHttpServer>> start_fake_llm_provider(std::string colour) {
  return http::LoopbackHttpServer::start([colour](const http::LoopbackHttpServer::Seen& seen) {
    http::LoopbackHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    if (seen.method != "POST") {
      reply.status = 405;
      return reply;
    }
    reply.body = llm_answer(seen, colour);
    return reply;
  });
}

base::Result<std::unique_ptr<http::LoopbackHttpServer>> start_fake_decider() {
  return http::LoopbackHttpServer::start([](const http::LoopbackHttpServer::Seen& seen) {
    http::LoopbackHttpServer::Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    if (seen.method == "GET") {
      reply.body = R"({"data":[{"id":"fake-decision-1"}]})";
    } else if (seen.target == "/api/action") {
      reply.body = compact(
          json::Object{{"status", "success"}, {"value", json::Object{{"status", 200}, {"body", kHarmless}}}});
    } else {
      reply.body = kHarmless;
    }
    return reply;
  });
}

}  // namespace selk::inference
