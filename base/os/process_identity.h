// Who a local process is, as a pipe end learns it from the system: its image path and its token's
// user and elevation. The steps run over a small seam (ProcessInspector) so that the order of the
// steps and the texts of their failures are the same for every caller and can be tried with
// fakes; the Windows pipe supplies the Win32 inspector.
//
// The process is opened once and both questions go to that one opening: a process that ended
// and whose id was reused in between cannot be judged as another.
//
// Failure texts, each "{step}: {system sentence}": "OpenProcess({pid})", "QueryFullProcessImageName",
// "OpenProcessToken". A token whose user cannot be read is no failure: its `sid` stays empty and
// its elevation is still read.
//
// Thread: any; nothing is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace selk::base {

struct TokenIdentity {
  std::string sid;         // the token user's SID text; empty when it cannot be read
  bool is_system = false;  // sid is S-1-5-18
  bool elevated = false;

  friend bool operator==(const TokenIdentity&, const TokenIdentity&) = default;
};

// One opened process.
class InspectedProcess {
 public:
  virtual ~InspectedProcess() = default;
  [[nodiscard]] virtual Result<std::string> image_path() = 0;
  [[nodiscard]] virtual Result<TokenIdentity> token_identity() = 0;
};

class ProcessInspector {
 public:
  virtual ~ProcessInspector() = default;
  [[nodiscard]] virtual Result<std::unique_ptr<InspectedProcess>> open(uint32_t pid) = 0;
};

struct ProcessIdentity {
  std::string image_path;
  TokenIdentity token;

  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// This process's own token: Windows through the inspector; POSIX the user id as "uid:{n}" and
// elevated for an effective root. An empty identity (no sid, both flags false) when unreadable.
TokenIdentity own_token_identity();

// Opens `pid` once and reads its image path, then its token; the first failure is the result.
[[nodiscard]] Result<ProcessIdentity> identify_process(ProcessInspector& inspector, uint32_t pid);

}  // namespace selk::base
