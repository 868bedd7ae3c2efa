#include "guardian/common/pipe/pipe_session.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/os/local_pipe.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

using std::chrono::milliseconds;

constexpr int64_t kNow = 1'700'000'000'000;

// An in-memory client: the chunks it sends, one per read, then the end of input (or silence).
class ScriptedStream final : public SessionStream {
 public:
  ScriptedStream(std::deque<std::string> chunks, bool then_silent, std::string* written)
      : chunks_(std::move(chunks)), silent_(then_silent), written_(written) {}
  base::Result<size_t> read(std::span<uint8_t> buffer, milliseconds) override {
    if (chunks_.empty()) {
      if (silent_) return base::Error(std::string(base::kTimedOutCode), "read: timed out");
      return size_t{0};
    }
    std::string& next = chunks_.front();
    const size_t n = std::min(buffer.size(), next.size());
    std::copy(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(n), buffer.begin());
    next.erase(0, n);
    if (next.empty()) chunks_.pop_front();
    return n;
  }
  base::Status write_all(base::ByteView data, milliseconds) override {
    written_->append(reinterpret_cast<const char*>(data.data()), data.size());
    return base::ok_status();
  }

 private:
  std::deque<std::string> chunks_;
  bool silent_;
  std::string* written_;
};

struct Fixture {
  base::testing::TempDir dir;
  std::shared_ptr<GuardianCell> cell;
  Fixture() {
    GuardianPaths paths = guardian_paths(dir.path(), true);
    cell = std::make_shared<GuardianCell>(load_guardian_state(paths, std::make_unique<testing::FakePlatform>(), {}, kNow));
  }
  // The bytes the session writes for `chunks`.
  std::string serve(std::deque<std::string> chunks, PipePeer peer = {}) {
    std::string written;
    auto live = std::make_shared<std::atomic<uint32_t>>(1);
    PipeSession session{peer, live, cell, std::make_unique<ScriptedStream>(std::move(chunks), false, &written),
                        SessionLimits{}, [] { return kNow; }};
    serve_pipe_client(std::move(session));
    EXPECT_EQ(live->load(), 0u);
    return written;
  }
};

TEST(PipeSession, OneReplyPerLineWithTheEdgesOfLines) {
  struct Case {
    const char* name;
    std::deque<std::string> chunks;
    std::string written;
  };
  const std::string ok_status_reply_prefix = "{\"id\":1,\"msg\":{\"kind\":\"gate\",";
  const std::vector<Case> cases = {
      {"crlf", {"{\"id\":1,\"msg\":{\"kind\":\"get_settings\"}}\r\n"},
       "{\"id\":1,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"blank line unanswered", {"  \r\n\n", "{\"id\":2,\"msg\":[\"get_settings\"]}\n"},
       "{\"id\":2,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"null id", {"{\"id\":null,\"msg\":{\"kind\":\"status\"}}\n"},
       "{\"id\":0,\"msg\":{\"kind\":\"error\",\"code\":\"bad_request\",\"message\":\"not a message: invalid type: "
       "null, expected u64 at line 1 column 7\"}}\n"},
      {"last line without a line feed", {"{\"id\":3,\"msg\":{\"kind\":\"get_settings\"}}"},
       "{\"id\":3,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"split across reads", {"{\"id\":4,\"msg\":{\"kind\":\"get_", "settings\"}}\n"},
       "{\"id\":4,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"unknown kind", {"{\"id\":5,\"msg\":{\"kind\":\"Status\"}}\n"}, ""},
      {"repeated key", {"{\"id\":6,\"msg\":{\"kind\":\"status\",\"kind\":\"status\"}}\n"},
       "{\"id\":6,\"msg\":{\"kind\":\"error\",\"code\":\"unknown\",\"message\":\"unknown or malformed message: "
       "duplicate field `kind`\"}}\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::string written = f.serve(c.chunks);
    if (std::string(c.name) == "unknown kind") {
      EXPECT_NE(written.find("\"code\":\"unknown\",\"message\":\"unknown or malformed message: unknown variant "
                             "`Status`"),
                std::string::npos)
          << written;
      continue;
    }
    EXPECT_EQ(written, c.written) << c.name;
  }
}

TEST(PipeSession, LinesTooLongAndTooLargeAndSilence) {
  Fixture f;
  // A complete line longer than the limit: answered under id 0, the session goes on.
  std::string huge = "{\"id\":1,\"msg\":\"" + std::string(1'048'600, 'x') + "\"}\n";
  std::string written = f.serve({huge, "{\"id\":2,\"msg\":{\"kind\":\"gate_status\"}}\n"});
  EXPECT_EQ(written.substr(0, written.find('\n') + 1),
            "{\"id\":0,\"msg\":{\"kind\":\"error\",\"code\":\"bad_request\",\"message\":\"not a message: message too "
            "large\"}}\n");
  EXPECT_NE(written.find("{\"id\":2,\"msg\":{\"kind\":\"gate\""), std::string::npos);
  // More than the limit without a line feed ends the session unanswered.
  EXPECT_EQ(f.serve({std::string(1'048'577, 'x')}), "");
  // A client that goes quiet ends the session without a reply.
  std::string quiet;
  auto live = std::make_shared<std::atomic<uint32_t>>(1);
  serve_pipe_client(PipeSession{{}, live, f.cell, std::make_unique<ScriptedStream>(std::deque<std::string>{}, true, &quiet),
                                SessionLimits{}, [] { return kNow; }});
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(live->load(), 0u);
}

TEST(PipeSession, PushesOnlyWhatWasRecordedSinceTheSessionBegan) {
  Fixture f;
  {
    auto guard = f.cell->lock();
    record_tamper(*guard, tamper_event_str(vantle::TamperKind::kBootGap, kNow, "before", false));
  }
  uint64_t position = 0;
  {
    auto guard = f.cell->lock();
    position = guard->tamper.tamper_feed_seq;
    record_tamper(*guard, tamper_event_str(vantle::TamperKind::kDnsChanged, kNow, "after", true));
  }
  TurnOutput out = session_turn(*f.cell, {}, "{\"id\":7,\"msg\":{\"kind\":\"gate_status\"}}\n", kNow, position);
  const std::string first = out.bytes.substr(0, out.bytes.find('\n') + 1);
  EXPECT_EQ(first, "{\"id\":0,\"msg\":{\"kind\":\"tamper\",\"event\":{\"kind\":\"dns_changed\",\"at_ms\":" +
                       std::to_string(kNow) + ",\"detail\":\"after\",\"repaired\":true}}}\n");
  EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), '\n'), 2);
  // Nothing new: the next turn has only its reply.
  out = session_turn(*f.cell, {}, "{\"id\":8,\"msg\":{\"kind\":\"gate_status\"}}\n", kNow, position);
  EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), '\n'), 1);
}

TEST(PipeSession, RawRequests) {
  Fixture f;
  uint64_t position = 0;
  {
    auto guard = f.cell->lock();
    position = guard->tamper.tamper_feed_seq;
  }
  // An unprivileged upgrade preparation: refused, its tamper event pushed ahead of the reply.
  TurnOutput out = session_turn(*f.cell, PipePeer{5, "/usr/bin/x", "uid:1", false, false},
                                "{\"id\":3,\"msg\":{\"kind\":\"prepare_upgrade\",\"restart\":true}}\n", kNow, position);
  EXPECT_NE(out.bytes.find("{\"id\":0,\"msg\":{\"kind\":\"tamper\",\"event\":{\"kind\":\"uninstall_attempt\""),
            std::string::npos);
  EXPECT_NE(out.bytes.find("{\"id\":3,\"msg\":{\"kind\":\"error\",\"code\":\"forbidden\",\"message\":\"only the "
                           "installer (as an administrator) may prepare an upgrade\"}}\n"),
            std::string::npos);
  // gate_verify on a gate that needs no ticket: ok, in either ticket form, a malformed one as none.
  for (const char* ticket : {"null", "[\"a\",1,2,\"m\",\"x\"]", "{\"action\":1}"}) {
    out = session_turn(*f.cell, {}, std::string("{\"id\":4,\"msg\":{\"kind\":\"gate_verify\",\"action\":\"uninstall\","
                                                "\"ticket\":") + ticket + "}}\n",
                       kNow, position);
    EXPECT_EQ(out.bytes, "{\"id\":4,\"msg\":{\"kind\":\"ok\"}}\n") << ticket;
  }
}

}  // namespace
}  // namespace selk::guardian
