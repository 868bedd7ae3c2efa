// The access gate of a PC with the guardian: every operation is the guardian's, asked over the
// link; the app keeps only the last gate state the guardian sent, for `delay_requested_at` and for
// the answers it must give while the guardian cannot be reached.
//
// Failures reach the person in the link's forms (gate_error_text): "locked: ..." when the guardian
// refused or did not answer, "managed: ..." when the household governs the gate. `status` and
// `lock` never fail: without an answer they give the fallback state.
//
// Any thread; each call blocks for at most its request's limit plus the requester's grace (twice
// that for `configure` without a ticket, which asks for a session ticket first). The cache has one
// mutex, held only to read or replace it, never across a request.
#pragma once

#include <memory>
#include <optional>

#include "base/mutex.h"
#include "base/result.h"
#include "vantle/access/access_gate.h"
#include "vantle/guardian_client/guardian_client.h"
#include "vantle/store/vantle_config_store.h"

namespace selk::vantle {

// What the gate is taken to be when the guardian has not said: the usable methods of the local
// settings (password, sentence, delay, schedule, each only with what it needs), no open window,
// delay or lock-out, and `cloud_governed` on a paired PC.
GateState fallback_gate_state(const VantleConfig& config);

class GuardianGate final : public AccessGate {
 public:
  GuardianGate(std::shared_ptr<GuardianClient> client, std::shared_ptr<VantleConfigStore> store)
      : client_(std::move(client)), store_(std::move(store)) {}

  GateState status() override;
  base::Result<GateTicket> unlock(std::string_view action, std::string_view method,
                                  std::string_view secret) override;
  base::Result<GateState> request_delay() override;
  base::Result<GateState> cancel_delay() override;
  GateState lock() override;
  // Without a ticket, one is asked for "configure_gate"; when the gate refuses, the change goes
  // without one and the guardian decides. An accepted change is mirrored into the local settings
  // (a failure there is ignored: the guardian's copy is the one in force).
  base::Result<GateState> configure(const base::json::Value& config,
                                    const std::optional<GateTicket>& ticket) override;
  // Refused by the guardian: "managed: {message}" for the household, "locked: unlock settings
  // first" for any other refusal; unreachable: the link's "locked: " sentence.
  base::Result<GateTicket> session_ticket(std::string_view action) override;
  // Asks the guardian without using the ticket up; false on every failure.
  bool verify_ticket(const GateTicket& ticket, std::string_view action) override;
  // From the cache alone: the cached `delay_ready_ms` less the local delay.
  std::optional<std::int64_t> delay_requested_at() override;

  // Hands the app's own access settings and stored records to a guardian whose gate is still
  // unconfigured, once set-up is complete and the settings offer a usable method: true when they
  // were pushed. Nothing goes to a configured or household-governed gate. No secret travels in the
  // clear: only the salted records. Fails with the link's "locked: " sentence.
  base::Result<bool> sync_configuration();

  std::optional<GateState> cached() const;

 private:
  void cache(const GateState& state);
  GateState fallback();
  // The state of a `gate` answer (cached), or the error's sentence.
  base::Result<GateState> gate_answer(GuardianResult result);

  const std::shared_ptr<GuardianClient> client_;
  const std::shared_ptr<VantleConfigStore> store_;
  mutable base::Mutex cached_mutex_;
  std::optional<GateState> cached_ GUARDED_BY(cached_mutex_);
};

}  // namespace selk::vantle
