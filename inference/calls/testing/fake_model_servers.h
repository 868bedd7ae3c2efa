// Stand-ins for the remote model services on 127.0.0.1, for the development program and the
// integration tests of both builds: a language-model provider speaking both dialects that always
// names one colour in the form the request asked for, and a decider speaking the decision wire
// directly and through the household relay. For tests only.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "base/testing/loopback_server.h"

namespace selk::inference {

// POST /v1/messages answers in the messages dialect, any other POST in chat completions; a request
// offering tools gets a call of the message tool, any other a JSON verdict in the text, both with
// `colour` as the message. The reply reports its model as "fake-vision-1".
[[nodiscard]] base::Result<std::unique_ptr<base::http::LoopbackHttpServer>> start_fake_llm_provider(
    std::string colour);

// GET .../models lists "fake-decision-1"; POST /api/action answers as the household relay with the
// upstream answer inside; any other POST gives a decision answer judging the page harmless.
[[nodiscard]] base::Result<std::unique_ptr<base::http::LoopbackHttpServer>> start_fake_decider();

}  // namespace selk::inference
