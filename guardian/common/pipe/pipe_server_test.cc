#include "guardian/common/pipe/pipe_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selk::guardian {
namespace {

// A signature check that answers as the row says and counts what it was asked.
class FakeSigning final : public base::CodeSigning {
 public:
  uint32_t trust = 0;
  std::optional<std::vector<uint8_t>> thumbprint;
  int trust_checks = 0;
  int thumbprints = 0;
  uint32_t verify_trust(const std::string&) override {
    ++trust_checks;
    return trust;
  }
  std::optional<std::vector<uint8_t>> signer_thumbprint(const std::string&) override {
    ++thumbprints;
    return thumbprint;
  }
};

const std::vector<uint8_t> kSelkSigner(20, 0x5e);
const std::vector<uint8_t> kOtherSigner = {0x0a, 0xff, 0x01};
constexpr const char* kApp = "C:\\Program Files\\Selk\\Vantle\\selk-app.exe";
constexpr const char* kGuardian = "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe";

TEST(PeerAcceptance, RulesInOrder) {
  const PeerPolicy service{{kApp, kGuardian}, kSelkSigner, std::nullopt};
  const PeerPolicy unsigned_service{{kApp, kGuardian}, std::nullopt, std::nullopt};
  const PeerPolicy dev = dev_peer_policy("/home/dev/build/selk-guardian", "uid:1000");
  struct Case {
    const char* name;
    PeerPolicy policy;
    PipePeer peer;
    uint32_t trust;
    std::optional<std::vector<uint8_t>> thumbprint;
    std::string outcome;  // the acceptance text, or "refused: " and the refusal
  };
  const PipePeer admin_tool{7, "C:\\Tools\\admin.exe", "S-1-5-21-9-500", false, true};
  const std::vector<Case> cases = {
      {"SYSTEM anywhere",
       service,
       {4, "D:\\else\\x.exe", "S-1-5-18", true, false},
       1,
       std::nullopt,
       "the system account is trusted"},
      {"signed by Selk",
       service,
       {8, kApp, "S-1-5-21-9-1001", false, false},
       0,
       kSelkSigner,
       "installed path, signed by Selk"},
      {"other case and separators",
       service,
       {8, "c:/program files/selk/vantle/SELK-APP.EXE", "S-1-5-21-9-1001", false, false},
       0,
       kSelkSigner,
       "installed path, signed by Selk"},
      {"the long-path prefix",
       service,
       {8, "\\\\?\\C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe", "S-1-5-21-9-1001", false, false},
       0,
       kSelkSigner,
       "installed path, signed by Selk"},
      {"a trailing separator",
       unsigned_service,
       {8, "C:\\Program Files\\Selk\\Vantle\\selk-app.exe\\", "S-1-5-21-9-1001", false, false},
       1,
       std::nullopt,
       "installed path"},
      {"copied elsewhere",
       service,
       {8, "C:\\Users\\a\\selk-app.exe", "S-1-5-21-9-1001", false, false},
       0,
       kSelkSigner,
       "refused: C:\\Users\\a\\selk-app.exe is not Selk Vantle"},
      {"another signer",
       service,
       {8, kApp, "S-1-5-21-9-1001", false, false},
       0,
       kOtherSigner,
       std::string("refused: ") + kApp + " is signed by 0aff01, not Selk"},
      {"not validly signed",
       service,
       {8, kApp, "S-1-5-21-9-1001", false, false},
       base::kNotSigned,
       kSelkSigner,
       std::string("refused: ") + kApp + " is not validly signed (0x800b0100)"},
      {"trusted but no signer",
       service,
       {8, kApp, "S-1-5-21-9-1001", false, false},
       0,
       std::nullopt,
       std::string("refused: ") + kApp + " has no signer"},
      {"unsigned guardian: path alone",
       unsigned_service,
       {8, kApp, "S-1-5-21-9-1001", false, false},
       base::kNotSigned,
       kOtherSigner,
       "installed path"},
      {"elevated alone", service, admin_tool, 0, kSelkSigner,
       "refused: C:\\Tools\\admin.exe is not Selk Vantle"},
      {"dev run: same user",
       dev,
       {9, "/usr/bin/socat", "uid:1000", false, false},
       1,
       std::nullopt,
       "dev run: same user"},
      {"dev run: another user running the guardian",
       dev,
       {9, "/home/dev/build/selk-guardian", "uid:1001", false, false},
       1,
       std::nullopt,
       "installed path"},
      {"dev run: another user's program",
       dev,
       {9, "/usr/bin/socat", "uid:1001", false, false},
       1,
       std::nullopt,
       "refused: /usr/bin/socat is not Selk Vantle"},
      {"an unknown user is no one's",
       dev,
       {9, "/usr/bin/socat", "", false, false},
       1,
       std::nullopt,
       "refused: /usr/bin/socat is not Selk Vantle"},
      {"control characters escaped",
       service,
       {9, "C:\\x\n.exe", "S-1-5-21-9-1001", false, false},
       1,
       std::nullopt,
       "refused: C:\\x\\n.exe is not Selk Vantle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSigning signing;
    signing.trust = c.trust;
    signing.thumbprint = c.thumbprint;
    base::Result<std::string> decided = accept_peer(c.policy, c.peer, signing);
    EXPECT_EQ(decided.ok() ? *decided : "refused: " + decided.error().message(), c.outcome);
    // Who signed is asked only once the signature holds.
    EXPECT_LE(signing.thumbprints, signing.trust_checks);
    if (c.trust != 0) {
      EXPECT_EQ(signing.thumbprints, 0);
    }
    if (!c.policy.own_signer) {
      EXPECT_EQ(signing.trust_checks, 0);
    }
  }
}

TEST(PeerAcceptance, TheServiceNamesBothProgramsAndItsOwnSigner) {
  const GuardianPaths paths = guardian_paths("", false);
  FakeSigning signing;
  signing.thumbprint = kSelkSigner;
  PeerPolicy policy = service_peer_policy(paths, paths.guardian_exe, signing);
  EXPECT_EQ(policy.installed_paths, (std::vector<std::string>{paths.app_exe, paths.guardian_exe}));
  EXPECT_EQ(policy.own_signer, kSelkSigner);
  EXPECT_EQ(policy.dev_user_sid, std::nullopt);
  signing.thumbprint.reset();
  EXPECT_EQ(service_peer_policy(paths, paths.guardian_exe, signing).own_signer, std::nullopt);
}

TEST(PeerAcceptance, ThumbprintHex) {
  EXPECT_EQ(base::thumbprint_hex(std::vector<uint8_t>{0x0a, 0xff}), "0aff");
  EXPECT_EQ(base::thumbprint_hex(std::vector<uint8_t>{}), "");
}

}  // namespace
}  // namespace selk::guardian
