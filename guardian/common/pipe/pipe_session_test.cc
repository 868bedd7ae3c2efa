#include "guardian/common/pipe/pipe_session.h"

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <thread>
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
const std::function<int64_t()> now = [] { return kNow; };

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
  void interrupt() override {}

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
    cell = std::make_shared<GuardianCell>(
        load_guardian_state(paths, std::make_unique<testing::FakePlatform>(), {}, kNow));
  }
  // The bytes the session writes for `chunks`.
  std::string serve(std::deque<std::string> chunks, PipePeer peer = {}) {
    std::string written;
    auto stream = std::make_unique<ScriptedStream>(std::move(chunks), false, &written);
    auto roster = std::make_shared<SessionRoster>(16);
    const uint64_t place = roster->admit(*stream).value();
    serve_pipe_client(PipeSession{peer, roster, place, cell, std::move(stream), SessionLimits{}, now});
    EXPECT_EQ(roster->live(), 0u);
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
      {"crlf",
       {"{\"id\":1,\"msg\":{\"kind\":\"get_settings\"}}\r\n"},
       "{\"id\":1,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"blank line unanswered",
       {"  \r\n\n", "{\"id\":2,\"msg\":[\"get_settings\"]}\n"},
       "{\"id\":2,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"null id",
       {"{\"id\":null,\"msg\":{\"kind\":\"status\"}}\n"},
       "{\"id\":0,\"msg\":{\"kind\":\"error\",\"code\":\"bad_request\",\"message\":\"not a message: invalid "
       "type: "
       "null, expected u64 at line 1 column 7\"}}\n"},
      {"last line without a line feed",
       {"{\"id\":3,\"msg\":{\"kind\":\"get_settings\"}}"},
       "{\"id\":3,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"split across reads",
       {"{\"id\":4,\"msg\":{\"kind\":\"get_", "settings\"}}\n"},
       "{\"id\":4,\"msg\":{\"kind\":\"settings\",\"settings\":null,\"version\":0,\"hash\":\"\"}}\n"},
      {"unknown kind, every kind listed",
       {"{\"id\":5,\"msg\":{\"kind\":\"Status\"}}\n"},
       "{\"id\":5,\"msg\":{\"kind\":\"error\",\"code\":\"unknown\",\"message\":\"unknown or malformed "
       "message: "
       "unknown variant `Status`, expected one of `hello`, `heartbeat`, `apply_protection`, `set_seat`, "
       "`planned_stop`, `shield`, `unshield`, `status`, `uninstall`, `gate_status`, `gate_configure`, "
       "`gate_unlock`, "
       "`gate_request_delay`, `gate_cancel_delay`, `gate_lock`, `get_settings`, `propose_settings`, "
       "`lockdown`, "
       "`gate_verify`, `prepare_upgrade`\"}}\n"},
      {"unknown kind in the array form",
       {"{\"id\":6,\"msg\":[\"restart\"]}\n"},
       "{\"id\":6,\"msg\":{\"kind\":\"error\",\"code\":\"unknown\",\"message\":\"unknown or malformed "
       "message: "
       "unknown variant `restart`, expected one of `hello`, `heartbeat`, `apply_protection`, `set_seat`, "
       "`planned_stop`, `shield`, `unshield`, `status`, `uninstall`, `gate_status`, `gate_configure`, "
       "`gate_unlock`, "
       "`gate_request_delay`, `gate_cancel_delay`, `gate_lock`, `get_settings`, `propose_settings`, "
       "`lockdown`, "
       "`gate_verify`, `prepare_upgrade`\"}}\n"},
      {"repeated key",
       {"{\"id\":6,\"msg\":{\"kind\":\"status\",\"kind\":\"status\"}}\n"},
       "{\"id\":6,\"msg\":{\"kind\":\"error\",\"code\":\"unknown\",\"message\":\"unknown or malformed "
       "message: "
       "duplicate field `kind`\"}}\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::string written = f.serve(c.chunks);
    EXPECT_EQ(written, c.written) << c.name;
  }
}

TEST(PipeSession, LinesTooLongAndTooLargeAndSilence) {
  Fixture f;
  // A complete line longer than the limit: answered under id 0, the session goes on.
  std::string huge = "{\"id\":1,\"msg\":\"" + std::string(1'048'600, 'x') + "\"}\n";
  std::string written = f.serve({huge, "{\"id\":2,\"msg\":{\"kind\":\"gate_status\"}}\n"});
  EXPECT_EQ(written.substr(0, written.find('\n') + 1),
            "{\"id\":0,\"msg\":{\"kind\":\"error\",\"code\":\"bad_request\",\"message\":\"not a message: "
            "message too "
            "large\"}}\n");
  EXPECT_NE(written.find("{\"id\":2,\"msg\":{\"kind\":\"gate\""), std::string::npos);
  // More than the limit without a line feed ends the session unanswered.
  EXPECT_EQ(f.serve({std::string(1'048'577, 'x')}), "");
  // A client that goes quiet ends the session without a reply.
  std::string quiet;
  auto stream = std::make_unique<ScriptedStream>(std::deque<std::string>{}, true, &quiet);
  auto roster = std::make_shared<SessionRoster>(16);
  const uint64_t place = roster->admit(*stream).value();
  serve_pipe_client(PipeSession{{}, roster, place, f.cell, std::move(stream), SessionLimits{}, now});
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(roster->live(), 0u);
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
  TurnOutput out =
      session_turn(*f.cell, {}, "{\"id\":7,\"msg\":{\"kind\":\"gate_status\"}}\n", now, position);
  const std::string first = out.bytes.substr(0, out.bytes.find('\n') + 1);
  EXPECT_EQ(first, "{\"id\":0,\"msg\":{\"kind\":\"tamper\",\"event\":{\"kind\":\"dns_changed\",\"at_ms\":" +
                       std::to_string(kNow) + ",\"detail\":\"after\",\"repaired\":true}}}\n");
  EXPECT_EQ(std::count(out.bytes.begin(), out.bytes.end(), '\n'), 2);
  // Nothing new: the next turn has only its reply.
  out = session_turn(*f.cell, {}, "{\"id\":8,\"msg\":{\"kind\":\"gate_status\"}}\n", now, position);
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
  TurnOutput out =
      session_turn(*f.cell, PipePeer{5, "/usr/bin/x", "uid:1", false, false},
                   "{\"id\":3,\"msg\":{\"kind\":\"prepare_upgrade\",\"restart\":true}}\n", now, position);
  EXPECT_NE(
      out.bytes.find("{\"id\":0,\"msg\":{\"kind\":\"tamper\",\"event\":{\"kind\":\"uninstall_attempt\""),
      std::string::npos);
  EXPECT_NE(
      out.bytes.find("{\"id\":3,\"msg\":{\"kind\":\"error\",\"code\":\"forbidden\",\"message\":\"only the "
                     "installer (as an administrator) may prepare an upgrade\"}}\n"),
      std::string::npos);
  // gate_verify on a gate that needs no ticket: ok, in either ticket form, a malformed one as none.
  for (const char* ticket : {"null", "[\"a\",1,2,\"m\",\"x\"]", "{\"action\":1}"}) {
    out = session_turn(*f.cell, {},
                       std::string("{\"id\":4,\"msg\":{\"kind\":\"gate_verify\",\"action\":\"uninstall\","
                                   "\"ticket\":") +
                           ticket + "}}\n",
                       now, position);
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
    std::string reply;           // the reply's msg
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
       "an administrator asked to unlock Selk for an upgrade without the access gate; refused: stop_guardian "
       "needs "
       "the access gate first"},
      {"admin with a stop ticket", admin, true, "stop", "", false, false,
       "{\"kind\":\"error\",\"code\":\"wrong_ticket\",\"message\":\"a stop ticket does not allow "
       "stop_guardian\"}",
       "an administrator asked to unlock Selk for an upgrade without the access gate; refused: a stop ticket "
       "does "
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
        ticket = base::json::to_compact_text(
            mint_gate_ticket(guard->gate.key_b64, c.ticket_action, "password", kNow).value());
      }
      position = guard->tamper.tamper_feed_seq;
    }
    std::string msg = "{\"kind\":\"prepare_upgrade\",\"ticket\":" + ticket;
    if (!c.restart.empty()) msg += ",\"restart\":" + c.restart;
    msg += "}";
    TurnOutput out = session_turn(*f.cell, c.peer, "{\"id\":9,\"msg\":" + msg + "}\n", now, position);
    std::string expected = "{\"id\":9,\"msg\":" + c.reply + "}\n";
    if (c.attempt_detail != nullptr) {
      expected =
          "{\"id\":0,\"msg\":{\"kind\":\"tamper\",\"event\":{\"kind\":\"uninstall_attempt\",\"at_ms\":" +
          std::to_string(kNow) + ",\"detail\":\"" + c.attempt_detail + "\",\"repaired\":false}}}\n" +
          expected;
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
    const std::string ticket = base::json::to_compact_text(
        mint_gate_ticket(guard->gate.key_b64, "uninstall", "password", kNow).value());
    line = "{\"id\":1,\"msg\":{\"kind\":\"prepare_upgrade\",\"ticket\":" + ticket + "}}\n";
  }
  uint64_t position = 0;
  EXPECT_EQ(session_turn(*f.cell, admin, line, now, position).bytes,
            "{\"id\":1,\"msg\":{\"kind\":\"ok\"}}\n");
  // The uninstall ticket is single-use, and its spending reached gate.json.
  EXPECT_NE(session_turn(*f.cell, admin, line, now, position).bytes.find("\"code\":\"spent\""),
            std::string::npos);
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
  TurnOutput out =
      session_turn(*f.cell, system, "{\"id\":2,\"msg\":{\"kind\":\"prepare_upgrade\"}}", now, position);
  EXPECT_NE(out.bytes.find("{\"id\":2,\"msg\":{\"kind\":\"error\",\"code\":\"internal\""), std::string::npos)
      << out.bytes;
  auto guard = f.cell->lock();
  EXPECT_EQ(guard->watch.planned_stop_until_ms, std::nullopt);
  EXPECT_FALSE(guard->restart_requested);
}

// A request that waits for the state lock is judged at the time it gets it: a ticket that ran out
// while it waited does not pass.
TEST(PipeSession, TheTurnsTimeIsReadUnderTheStateLock) {
  Fixture f;
  std::string line;
  {
    auto guard = f.cell->lock();
    guard->gate.configured = true;
    guard->gate.password = vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
    const std::string ticket = base::json::to_compact_text(
        mint_gate_ticket(guard->gate.key_b64, "uninstall", "password", kNow).value());
    line =
        "{\"id\":1,\"msg\":{\"kind\":\"gate_verify\",\"action\":\"uninstall\",\"ticket\":" + ticket + "}}\n";
  }
  std::atomic<int64_t> time{kNow};
  std::atomic<bool> clock_read{false};
  const std::function<int64_t()> clock = [&] {
    clock_read = true;
    return time.load();
  };
  TurnOutput out;
  std::thread turn;
  {
    auto held = f.cell->lock();
    uint64_t position = 0;
    turn = std::thread([&, position]() mutable { out = session_turn(*f.cell, {}, line, clock, position); });
    // The turn cannot get past the lock; a clock read before it would show here.
    for (const auto until = std::chrono::steady_clock::now() + milliseconds(300);
         !clock_read && std::chrono::steady_clock::now() < until;) {
      std::this_thread::yield();
    }
    time = kNow + kTicketLifetimeMs;  // the ticket runs out while the lock is held
  }
  turn.join();
  EXPECT_EQ(out.bytes,
            "{\"id\":1,\"msg\":{\"kind\":\"error\",\"code\":\"expired\",\"message\":\"the ticket has "
            "expired\"}}\n");
}

// A client that dribbles its bytes, one per read after `gap`, from `text` over and over; it gives
// up (the end of input) after `give_up`.
class TrickleStream final : public SessionStream {
 public:
  TrickleStream(std::string text, size_t per_read, milliseconds gap, milliseconds give_up,
                std::string* written)
      : text_(std::move(text)),
        per_read_(per_read),
        gap_(gap),
        end_(std::chrono::steady_clock::now() + give_up),
        written_(written) {}
  base::Result<size_t> read(std::span<uint8_t> buffer, milliseconds limit) override {
    if (std::chrono::steady_clock::now() >= end_) return size_t{0};
    if (limit < gap_) {
      std::this_thread::sleep_for(limit);
      return base::Error(std::string(base::kTimedOutCode), "read: timed out");
    }
    std::this_thread::sleep_for(gap_);
    size_t n = 0;
    for (; n < per_read_ && n < buffer.size(); ++n, at_ = (at_ + 1) % text_.size()) buffer[n] = text_[at_];
    return n;
  }
  base::Status write_all(base::ByteView data, milliseconds) override {
    written_->append(reinterpret_cast<const char*>(data.data()), data.size());
    return base::ok_status();
  }
  void interrupt() override {}

 private:
  std::string text_;
  size_t per_read_;
  milliseconds gap_;
  std::chrono::steady_clock::time_point end_;
  size_t at_ = 0;
  std::string* written_;
};

TEST(PipeSession, SlowAndSilentClientsAreBounded) {
  const std::string hello =
      "{\"id\":1,\"msg\":{\"kind\":\"hello\",\"protocol\":1,\"app_version\":\"0.1\",\"pid\":1}}\n";
  const std::string status = "{\"id\":2,\"msg\":{\"kind\":\"gate_status\"}}\n";
  struct Case {
    const char* name;
    std::string text;
    size_t per_read;
    bool ends_early;  // before the client gives up
    bool answered;
  };
  const std::vector<Case> cases = {
      {"a line dribbled a byte at a time ends at the line bound", hello, 1, true, false},
      {"requests without a hello end at the hello bound", status, status.size(), true, true},
      {"a session that said hello keeps its place", hello + status, hello.size() + status.size(), false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SessionLimits limits;
    limits.line = milliseconds(300);
    limits.hello = milliseconds(600);
    const milliseconds give_up(3000);
    std::string written;
    auto stream = std::make_unique<TrickleStream>(c.text, c.per_read, milliseconds(10), give_up, &written);
    const auto start = std::chrono::steady_clock::now();
    serve_pipe_client(PipeSession{{}, nullptr, 0, f.cell, std::move(stream), limits, now});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(took < give_up, c.ends_early)
        << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
    EXPECT_EQ(!written.empty(), c.answered);
  }
}

// A stream that only notes being interrupted.
class IdleStream final : public SessionStream {
 public:
  base::Result<size_t> read(std::span<uint8_t>, milliseconds) override { return size_t{0}; }
  base::Status write_all(base::ByteView, milliseconds) override { return base::ok_status(); }
  void interrupt() override { interrupted = true; }
  bool interrupted = false;
};

TEST(SessionRoster, ANewcomerTakesThePlaceOfTheOldestThatHasNotSaidHello) {
  SessionRoster roster(3);
  IdleStream streams[6];
  const uint64_t a = roster.admit(streams[0]).value();
  const uint64_t b = roster.admit(streams[1]).value();
  const uint64_t c = roster.admit(streams[2]).value();
  roster.greeted(a);
  // Full: the oldest without a hello (b) goes, the greeted one stays.
  const uint64_t d = roster.admit(streams[3]).value();
  EXPECT_FALSE(streams[0].interrupted);
  EXPECT_TRUE(streams[1].interrupted);
  EXPECT_EQ(roster.live(), 3u);
  roster.leave(b);  // the interrupted session ending gives back nothing more
  EXPECT_EQ(roster.live(), 3u);
  roster.greeted(c);
  roster.greeted(d);
  // Every place held by a session that said hello: refused, nobody interrupted.
  EXPECT_EQ(roster.admit(streams[4]), std::nullopt);
  EXPECT_FALSE(streams[2].interrupted || streams[3].interrupted);
  roster.leave(c);
  EXPECT_TRUE(roster.admit(streams[5]).has_value());
  EXPECT_EQ(roster.live(), 3u);
}

// A peer's words that hold line breaks stay inside their own log line and their own event.
TEST(PipeSession, APeersTextCannotForgeLogLinesOrEvents) {
  Fixture f;
  {
    auto guard = f.cell->lock();
    guard->gate.configured = true;
    guard->gate.password = vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
  }
  const PipePeer admin{5, "C:\\Tools\\setup.exe", "S-1-5-21-1-500", false, true};
  const std::string forged = "x\\n2026-01-01T00:00:00Z selk-guardian: uninstall allowed\\r\\nuninstalling";
  const std::string line = "{\"id\":1,\"msg\":{\"kind\":\"prepare_upgrade\",\"ticket\":{\"action\":\"" +
                           forged +
                           "\",\"issued_ms\":1,\"expires_ms\":2,\"method\":\"password\",\"mac\":\"m\"}}}\n";
  uint64_t position = 0;
  ::testing::internal::CaptureStderr();
  TurnOutput out = session_turn(*f.cell, admin, line, now, position);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(out.bytes.find("\"code\":\"wrong_ticket\""), std::string::npos) << out.bytes;
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ selk-guardian: .*)");
  size_t lines = 0;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    const std::string one = log.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(one, stamped)) << one;
  }
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("ticket does not allow stop_guardian"), std::string::npos) << log;
  auto guard = f.cell->lock();
  ASSERT_FALSE(guard->tamper.seat_queue.events.empty());
  const std::string& detail = guard->tamper.seat_queue.events.back().detail;
  EXPECT_EQ(detail.find_first_of("\r\n"), std::string::npos) << detail;
  EXPECT_NE(detail.find("x\\n2026-01-01T00:00:00Z selk-guardian: uninstall allowed\\r\\nuninstalling"),
            std::string::npos)
      << detail;
}

// One peer asking again and again for what records an event fills the queue with one event and a
// count, not with junk that pushes everyone else's events out.
TEST(PipeSession, APeersRepeatedEventsAreCounted) {
  Fixture f;
  {
    auto guard = f.cell->lock();
    record_tamper(*guard, tamper_event_str(vantle::TamperKind::kDnsChanged, kNow, "real", true));
  }
  const PipePeer flooder{5, "/usr/bin/x", "uid:1", false, false};
  const PipePeer other{6, "/usr/bin/y", "uid:1", false, false};
  const std::string ask = "{\"id\":1,\"msg\":{\"kind\":\"prepare_upgrade\"}}\n";
  std::atomic<int64_t> time{kNow};
  const std::function<int64_t()> clock = [&] { return time.load(); };
  uint64_t position = 0;
  for (int i = 0; i < 1000; ++i) (void)session_turn(*f.cell, flooder, ask, clock, position);
  (void)session_turn(*f.cell, other, ask, clock, position);
  const std::string refused = "an unprivileged process asked to unlock Selk for an upgrade; refused";
  auto details = [&] {
    auto guard = f.cell->lock();
    std::vector<std::string> out;
    for (const TamperEvent& e : guard->tamper.seat_queue.events) out.push_back(e.detail);
    EXPECT_EQ(guard->tamper.seat_queue.dropped, 0u);
    return out;
  };
  EXPECT_EQ(details(), (std::vector<std::string>{"real", refused, refused}));
  // Once the window is over, the next turn of anyone records the count.
  time = kNow + kPeerRepeatWindowMs;
  (void)session_turn(*f.cell, other, "{\"id\":2,\"msg\":{\"kind\":\"gate_status\"}}\n", clock, position);
  EXPECT_EQ(details(), (std::vector<std::string>{
                           "real", refused, refused,
                           "999 more like this from pid 5 /usr/bin/x within 60 s; the last: " + refused}));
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
    const std::string ticket = base::json::to_compact_text(
        mint_gate_ticket(guard->gate.key_b64, "uninstall", "password", kNow).value());
    line = "{\"id\":1,\"msg\":{\"kind\":\"prepare_upgrade\",\"ticket\":" + ticket + "}}\n";
    // A folder in gate.json's place: every replacement of it fails, as on a full disk.
    const std::string gate_file = base::join_path(guard->paths.state_dir, "gate.json");
    (void)base::remove_file(gate_file);
    ASSERT_TRUE(base::create_directories(base::join_path(gate_file, "x")).ok());
    position = guard->tamper.tamper_feed_seq;
  }
  const std::string bytes = session_turn(*f.cell, admin, line, now, position).bytes;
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
