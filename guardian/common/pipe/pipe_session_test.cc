#include "guardian/common/pipe/pipe_session.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/os/local_pipe.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/pipe/message_codec.h"
#include "guardian/common/state/boot_record.h"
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

// A privileged peer opens the upgrade window; an administrator only with the gate's word.
TEST(PipeSession, UpgradePreparationForPrivilegedPeers) {
  const PipePeer admin{5, "C:\\Tools\\setup.exe", "S-1-5-21-1-500", false, true};
  const PipePeer system{4, "C:\\Windows\\setup.exe", "S-1-5-18", true, false};
  struct Case {
    const char* name;
    PipePeer peer;
    bool configured_gate;
    const char* ticket_action;  // a ticket of the gate for this action, or none
    std::string restart;        // the `restart` member as written, or none
    bool release_fails;
    bool state_dir_missing;
    std::string reply;  // the reply's msg
    const char* attempt_detail;  // the uninstall_attempt pushed ahead of it, or none
  };
  const std::string ok = "{\"kind\":\"ok\"}";
  const std::vector<Case> cases = {
      {"admin, gate needs no ticket, restart", admin, false, nullptr, "true", false, false, ok, nullptr},
      {"admin, a non-boolean restart", admin, false, nullptr, "\"yes\"", false, false, ok, nullptr},
      {"admin with an uninstall ticket", admin, true, "uninstall", "false", false, false, ok, nullptr},
      {"admin with a stop_guardian ticket", admin, true, "stop_guardian", "", false, false, ok, nullptr},
      {"system without a ticket", system, true, nullptr, "true", false, false, ok, nullptr},
      {"admin without a ticket", admin, true, nullptr, "true", false, false,
       "{\"kind\":\"error\",\"code\":\"gated\",\"message\":\"stop_guardian needs the access gate first\"}",
       "an administrator asked to unlock Selk for an upgrade without the access gate; refused: stop_guardian needs "
       "the access gate first"},
      {"admin with a stop ticket", admin, true, "stop", "", false, false,
       "{\"kind\":\"error\",\"code\":\"wrong_ticket\",\"message\":\"a stop ticket does not allow "
       "stop_guardian\"}",
       "an administrator asked to unlock Selk for an upgrade without the access gate; refused: a stop ticket does "
       "not allow stop_guardian"},
      {"folders not released", system, false, nullptr, "true", true, false,
       "{\"kind\":\"error\",\"code\":\"unlock\",\"message\":\"icacls failed\"}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    testing::FakePlatform* platform = nullptr;
    std::string ticket = "null";
    uint64_t position = 0;
    {
      auto guard = f.cell->lock();
      platform = dynamic_cast<testing::FakePlatform*>(guard->platform.get());
      if (c.release_fails) platform->release_result = base::Error("failed", "icacls failed");
      if (c.configured_gate) {
        guard->gate.configured = true;
        guard->gate.password = vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
      }
      if (c.ticket_action != nullptr) {
        ticket = base::json::to_compact_text(mint_gate_ticket(guard->gate.key_b64, c.ticket_action, "password", kNow).value());
      }
      position = guard->tamper.tamper_feed_seq;
    }
    std::string msg = "{\"kind\":\"prepare_upgrade\",\"ticket\":" + ticket;
    if (!c.restart.empty()) msg += ",\"restart\":" + c.restart;
    msg += "}";
    TurnOutput out = session_turn(*f.cell, c.peer, "{\"id\":9,\"msg\":" + msg + "}\n", kNow, position);
    std::string expected = "{\"id\":9,\"msg\":" + c.reply + "}\n";
    if (c.attempt_detail != nullptr) {
      expected = "{\"id\":0,\"msg\":{\"kind\":\"tamper\",\"event\":{\"kind\":\"uninstall_attempt\",\"at_ms\":" +
                 std::to_string(kNow) + ",\"detail\":\"" + c.attempt_detail + "\",\"repaired\":false}}}\n" + expected;
    }
    EXPECT_EQ(out.bytes, expected);

    auto guard = f.cell->lock();
    const bool opened = c.reply == ok || c.release_fails;
    const std::optional<int64_t> planned = read_planned_restart(guard->paths.state_dir, kNow);
    EXPECT_EQ(planned, opened ? std::optional<int64_t>(kNow + 900'000) : std::nullopt);
    EXPECT_EQ(guard->watch.planned_stop_until_ms, planned);
    EXPECT_EQ(std::count(platform->calls.begin(), platform->calls.end(), "release_acls"), opened ? 1 : 0);
    EXPECT_EQ(guard->restart_requested, c.reply == ok && c.restart == "true");
  }
}

TEST(PipeSession, UpgradeTicketsAreSpentAndTheWindowNeedsItsFile) {
  Fixture f;
  const PipePeer admin{5, "C:\\Tools\\setup.exe", "S-1-5-21-1-500", false, true};
  std::string line;
  {
    auto guard = f.cell->lock();
    guard->gate.configured = true;
    guard->gate.password = vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
    const std::string ticket =
        base::json::to_compact_text(mint_gate_ticket(guard->gate.key_b64, "uninstall", "password", kNow).value());
    line = "{\"id\":1,\"msg\":{\"kind\":\"prepare_upgrade\",\"ticket\":" + ticket + "}}\n";
  }
  uint64_t position = 0;
  EXPECT_EQ(session_turn(*f.cell, admin, line, kNow, position).bytes, "{\"id\":1,\"msg\":{\"kind\":\"ok\"}}\n");
  // The uninstall ticket is single-use, and its spending reached gate.json.
  EXPECT_NE(session_turn(*f.cell, admin, line, kNow, position).bytes.find("\"code\":\"spent\""), std::string::npos);
  {
    auto guard = f.cell->lock();
    std::string gate_json = base::read_file(base::join_path(guard->paths.state_dir, "gate.json")).value();
    EXPECT_NE(gate_json.find(guard->gate.spent.front().mac), std::string::npos);
    // A state folder that cannot take the file (a file stands in its place): "internal", nothing
    // else done.
    guard->paths.state_dir = base::join_path(guard->paths.state_dir, "gate.json");
    guard->watch.planned_stop_until_ms.reset();
  }
  const PipePeer system{4, "C:\\Windows\\setup.exe", "S-1-5-18", true, false};
  TurnOutput out = session_turn(*f.cell, system, "{\"id\":2,\"msg\":{\"kind\":\"prepare_upgrade\"}}", kNow, position);
  EXPECT_NE(out.bytes.find("{\"id\":2,\"msg\":{\"kind\":\"error\",\"code\":\"internal\""), std::string::npos)
      << out.bytes;
  auto guard = f.cell->lock();
  EXPECT_EQ(guard->watch.planned_stop_until_ms, std::nullopt);
  EXPECT_FALSE(guard->restart_requested);
}

TEST(PipeSession, AnUpgradeTicketWhoseSpendingCannotBeSavedIsNotHonoured) {
  Fixture f;
  const PipePeer admin{5, "C:\\Tools\\setup.exe", "S-1-5-21-1-500", false, true};
  std::string line;
  uint64_t position = 0;
  {
    auto guard = f.cell->lock();
    guard->gate.configured = true;
    guard->gate.password = vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
    const std::string ticket =
        base::json::to_compact_text(mint_gate_ticket(guard->gate.key_b64, "uninstall", "password", kNow).value());
    line = "{\"id\":1,\"msg\":{\"kind\":\"prepare_upgrade\",\"ticket\":" + ticket + "}}\n";
    // A folder in gate.json's place: every replacement of it fails, as on a full disk.
    const std::string gate_file = base::join_path(guard->paths.state_dir, "gate.json");
    (void)base::remove_file(gate_file);
    ASSERT_TRUE(base::create_directories(base::join_path(gate_file, "x")).ok());
    position = guard->tamper.tamper_feed_seq;
  }
  const std::string bytes = session_turn(*f.cell, admin, line, kNow, position).bytes;
  EXPECT_NE(bytes.find("{\"id\":1,\"msg\":{\"kind\":\"error\",\"code\":\"internal\",\"message\":\"could not "
                       "save gate.json: "),
            std::string::npos)
      << bytes;
  auto guard = f.cell->lock();
  // Unspent in memory as on disk, and nothing of the window opened.
  EXPECT_TRUE(guard->gate.spent.empty());
  EXPECT_EQ(read_planned_restart(guard->paths.state_dir, kNow), std::nullopt);
  EXPECT_EQ(guard->watch.planned_stop_until_ms, std::nullopt);
  const auto* platform = dynamic_cast<testing::FakePlatform*>(guard->platform.get());
  EXPECT_EQ(std::count(platform->calls.begin(), platform->calls.end(), "release_acls"), 0);
}

}  // namespace
}  // namespace selk::guardian
