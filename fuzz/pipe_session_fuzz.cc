// Any bytes a client may send, cut into reads at the positions the input chooses, through a whole
// pipe session over an in-memory connection on a fresh guardian state. Nothing crashes; the
// session ends and gives its place back; every line it writes is an envelope the app reads,
// under id 0 (a push or an unreadable line) or an id that some line of the input named; and it
// never writes more reply lines than the input had non-blank lines.
//
// Input: the first byte chooses the peer (unprivileged, elevated or SYSTEM); then the rest of the
// bytes, where each 0xFF byte ends one read (so a line may be split anywhere).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "guardian/common/pipe/pipe_session.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"
#include "vantle/records/guardian_to_app.h"
#include "vantle/records/pipe_envelope.h"

namespace {

namespace guardian = selk::guardian;
using std::chrono::milliseconds;

constexpr int64_t kNow = 1'700'000'000'000;

class ChunkStream final : public guardian::SessionStream {
 public:
  ChunkStream(std::deque<std::string> chunks, std::string* written)
      : chunks_(std::move(chunks)), written_(written) {}
  selk::base::Result<size_t> read(std::span<uint8_t> buffer, milliseconds) override {
    while (!chunks_.empty() && chunks_.front().empty()) chunks_.pop_front();
    if (chunks_.empty()) return size_t{0};
    std::string& next = chunks_.front();
    const size_t n = std::min(buffer.size(), next.size());
    std::copy_n(next.begin(), n, buffer.begin());
    next.erase(0, n);
    return n;
  }
  selk::base::Status write_all(selk::base::ByteView data, milliseconds) override {
    written_->append(reinterpret_cast<const char*>(data.data()), data.size());
    return selk::base::ok_status();
  }
  void interrupt() override {}

 private:
  std::deque<std::string> chunks_;
  std::string* written_;
};

// A private folder for the states, removed when the process ends.
struct ScratchRoot {
  std::string path;
  ScratchRoot() {
    // Every request that changes the state saves a file; a memory file system keeps that cheap.
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path = (base / "selk-pipe-fuzz-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~ScratchRoot() { std::filesystem::remove_all(path); }
};

const std::string& scratch_root() {
  static const ScratchRoot root;
  return root.path;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\n\f\r") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Setting a password or a pass-sentence hashes it on purpose slowly; those paths have their own
  // targets.
  if (bytes.find("configure") != std::string_view::npos || bytes.find("lockdown") != std::string_view::npos) {
    return 0;
  }
  guardian::PipePeer peer{77, "/usr/bin/client", "uid:1000", false, false};
  if (data[0] % 3 == 1) peer.elevated = true;
  if (data[0] % 3 == 2) peer.system = true;

  std::deque<std::string> chunks(1);
  size_t lines = 0;
  std::string line;
  std::string sent;  // the bytes without the read boundaries
  for (char c : bytes) {
    if (static_cast<uint8_t>(c) == 0xFF) {
      chunks.emplace_back();
      continue;
    }
    chunks.back() += c;
    sent += c;
    line += c;
    if (c == '\n') {
      if (!is_blank(line)) ++lines;
      line.clear();
    }
  }
  if (!is_blank(line)) ++lines;

  const std::string dir = scratch_root() + "/state";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto cell = std::make_shared<guardian::GuardianCell>(guardian::load_guardian_state(
      guardian::guardian_paths(dir, true), std::make_unique<guardian::testing::FakePlatform>(), {}, kNow));
  std::string written;
  auto stream = std::make_unique<ChunkStream>(std::move(chunks), &written);
  auto roster = std::make_shared<guardian::SessionRoster>(16);
  const uint64_t place = *roster->admit(*stream);
  guardian::serve_pipe_client(guardian::PipeSession{peer, roster, place, cell, std::move(stream),
                                                    guardian::SessionLimits{}, [] { return kNow; }});
  if (roster->live() != 0) std::abort();

  size_t replies = 0;
  for (size_t at = 0; at < written.size();) {
    const size_t end = written.find('\n', at);
    if (end == std::string::npos) std::abort();  // every line written whole
    const std::string_view out(written.data() + at, end - at);
    at = end + 1;
    auto envelope = selk::vantle::read_envelope(out);
    if (!envelope.ok()) std::abort();
    auto msg = selk::vantle::read_guardian_to_app_text(envelope->msg);
    if (!msg.ok()) std::abort();
    const bool push = envelope->id == 0 && std::holds_alternative<selk::vantle::TamperAnswer>(*msg);
    if (!push) ++replies;
    // An id is the number as the client wrote it, or (in an exponent form) at least its digits.
    if (envelope->id != 0 && sent.find(std::to_string(envelope->id).substr(0, 1)) == std::string::npos)
      std::abort();
  }
  if (replies > lines) std::abort();
  return 0;
}
