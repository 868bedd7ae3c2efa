// A guardian state in a temporary state folder on a FakePlatform, for tests of the pipe's
// requests: a call that captures what it logged, a gate that checks tickets, and minted tickets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/gate/gate_ticket.h"
#include "guardian/common/pipe/request_handler.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"
#include "vantle/config/password_record.h"

namespace selk::guardian::testing {

inline constexpr int64_t kRequestNow = 1'700'000'000'000;

struct RequestFixture {
  base::testing::TempDir dir;
  FakePlatform* platform = nullptr;
  GuardianState state;
  std::string log;  // what the last call() logged

  RequestFixture() {
    GuardianPaths paths = guardian_paths(dir.path(), true);
    (void)base::create_directories(paths.state_dir);
    auto fake = std::make_unique<FakePlatform>();
    platform = fake.get();
    state = load_guardian_state(paths, std::move(fake), WatchdogConfig{}, kRequestNow);
    state.console = ConsoleSession{"alice", 1};
  }

  GuardianToApp call(AppToGuardian request, int64_t now_ms = kRequestNow) {
    ::testing::internal::CaptureStderr();
    GuardianToApp reply = handle_request(state, std::move(request), now_ms);
    log = ::testing::internal::GetCapturedStderr();
    return reply;
  }

  // A configured gate with a password: every loosening needs a ticket.
  void require_tickets() {
    state.gate.configured = true;
    state.gate.settings.password_enabled = true;
    state.gate.password = password_record();
  }
  vantle::GateTicket ticket(std::string_view action, int64_t now_ms = kRequestNow) const {
    return mint_gate_ticket(state.gate.key_b64, action, "password", now_ms).value();
  }

  std::string file(std::string_view name) const {
    return base::read_file(base::join_path(state.paths.state_dir, name)).value_or("(none)");
  }
  void remove(std::string_view name) const {
    (void)base::remove_file(base::join_path(state.paths.state_dir, name));
  }

  // scrypt is slow on purpose: one record for the whole program.
  static const vantle::PasswordRecord& password_record() {
    static const vantle::PasswordRecord record = vantle::PasswordRecord::create("correct horse").value();
    return record;
  }
};

inline std::string kind_of(const GuardianToApp& reply) { return std::string(vantle::answer_kind(reply)); }

// "code: message" of an error reply, or the reply's kind.
inline std::string outcome(const GuardianToApp& reply) {
  if (const auto* error = std::get_if<vantle::ErrorAnswer>(&reply))
    return error->code + ": " + error->message;
  return kind_of(reply);
}

}  // namespace selk::guardian::testing
