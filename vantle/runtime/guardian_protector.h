// The protector of a PC with the guardian: the protections are the guardian's; the monitor hands
// it the policy, collects the tamper events it pushes or keeps, and reads its status.
//
// Tamper events are each reported once: those the guardian pushed, and every `poll_interval`
// (30 s) those its status lists, less any stamped before the link started and any already
// reported (the last 512 are remembered by kind, detail and time). A connected link that fails
// adds one "guardian_stopped" event ("the guardian stopped answering") per loss; a guardian that
// never answered in this run is never reported as stopped.
//
// Called from the monitor thread only (the poll's memory lives in the client, under its own
// mutex).
#pragma once

#include <chrono>
#include <memory>

#include "vantle/access/protector.h"
#include "vantle/guardian_client/guardian_client.h"

namespace selk::vantle {

inline constexpr std::size_t kTamperSeenKeys = 512;

class GuardianProtector final : public Protector {
 public:
  explicit GuardianProtector(std::shared_ptr<GuardianClient> client,
                             std::chrono::milliseconds poll_interval = std::chrono::seconds(30))
      : client_(std::move(client)), poll_interval_(poll_interval) {}

  // The guardian's report; without one, a report of the policy's version with the one item
  // "guardian": needs_setup when the guardian could not be reached, failed otherwise, the failure's
  // sentence as detail.
  ProtectionReport apply(const ProtectionPolicy& policy) override;
  std::vector<TamperEvent> tamper_events() override;
  // The guardian's status; without one: not present, kind "not installed", and the one need
  // "Install Selk's guardian service ({error})".
  ProtectorStatus status() override;

 private:
  const std::shared_ptr<GuardianClient> client_;
  const std::chrono::milliseconds poll_interval_;
};

}  // namespace selk::vantle
