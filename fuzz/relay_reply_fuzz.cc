// The household relay's answer text and a retry-after header value, as a remote service may send
// them: read_relay_reply gives a reply within 100..599 or one of the decider's errors, always valid
// UTF-8; the pause rule gives nothing or 5..120 seconds (20 for anything unreadable).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "inference/calls/decider_client.h"

using namespace selk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reply = inference::relay_action_url(text);
  (void)reply;
  auto read = inference::read_relay_reply(text);
  if (read.ok()) {
    if (read->status < 100 || read->status > 599) std::abort();
  } else {
    if (!inference::decider_error_kind(read.error())) std::abort();
    if (!base::is_valid_utf8(read.error().message())) std::abort();
  }
  for (int status : {429, 503, 529, 500}) {
    auto pause = inference::rate_limit_pause(status, std::string(text));
    if (status == 500 && pause) std::abort();
    if (status != 500 && (!pause || *pause < 5 || *pause > 120)) std::abort();
  }
  if (!base::is_valid_utf8(inference::body_excerpt(text, 200))) std::abort();
  if (base::char_count(inference::body_excerpt(text, 200)) > 200) std::abort();
  return 0;
}
