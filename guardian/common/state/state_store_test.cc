#include "guardian/common/state/state_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto/base64.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/testing/fake_platform.h"
#include "guardian/testing/log_lines.h"
#include "vantle/config/governed_settings.h"
#include "vantle/config/vantle_config.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;

constexpr int64_t kNow = 1'700'000'000'000;
const std::string kValidKey = base::to_base64(std::vector<uint8_t>(32, 7));

using testing::log_messages;

// A state folder with files in it, loaded with the log captured.
struct StateDir {
  TempDir dir;
  GuardianPaths paths;
  std::vector<std::string> logged;

  StateDir() { paths.state_dir = dir.path(); }

  std::string path(std::string_view name) const { return base::join_path(dir.path(), name); }
  void put(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::write_file_atomically(path(name), text).ok());
  }
  std::string text(std::string_view name) const { return base::read_file(path(name)).value_or("<absent>"); }
  bool exists(std::string_view name) const { return base::path_exists(path(name)); }

  StateLoadReport report;
  GuardianState load(int64_t now_ms = kNow) {
    ::testing::internal::CaptureStderr();
    GuardianState state =
        load_guardian_state(paths, std::make_unique<testing::FakePlatform>(), {}, now_ms, &report);
    logged = log_messages(::testing::internal::GetCapturedStderr());
    return state;
  }
};

std::vector<uint8_t> key_bytes(const GateFile& gate) { return base::from_base64(gate.key_b64).value_or({}); }

GateFile gate_with(std::string key, bool governed) {
  GateFile gate;
  gate.key_b64 = std::move(key);
  gate.cloud_governed = governed;
  gate.failures = 3;
  return gate;
}

const char kSeatText[] =
    R"({"convex_url": "https://h.example", "seat_id": "seat-1", "device_token": "tok-secret"})";

TEST(LoadGuardianStateTest, EmptyFolderGivesDefaultsAndOneFreshKey) {
  StateDir s;
  GuardianState state = s.load();
  EXPECT_TRUE(s.logged.empty()) << s.logged[0];
  EXPECT_EQ(key_bytes(state.gate).size(), 32u);
  GateFile expected_gate;
  expected_gate.key_b64 = state.gate.key_b64;
  EXPECT_EQ(state.gate, expected_gate);
  EXPECT_FALSE(state.seat.has_value());
  EXPECT_FALSE(state.seat_round_now);
  EXPECT_EQ(state.approved, Approved{});
  EXPECT_EQ(state.policy, vantle::ProtectionPolicy{});
  EXPECT_EQ(state.tamper.seat_queue, SeatQueue{});
  EXPECT_TRUE(state.tamper.recent_tamper.empty());
  EXPECT_EQ(state.tamper.tamper_feed_seq, 0u);
  EXPECT_EQ(state.gate_saved_ms, kNow);
  EXPECT_EQ(s.text("gate.json"), gate_file_text(state.gate));
  for (const char* name : {"seat.json", "settings.json", "policy.json", "tamper-queue.json"})
    EXPECT_FALSE(s.exists(name)) << name;

  // Two loads of empty folders never give the same key.
  StateDir other;
  EXPECT_NE(other.load().gate.key_b64, state.gate.key_b64);
}

TEST(LoadGuardianStateTest, DamagedKeyIsReplacedAndTheGateWritten) {
  const std::string cases[] = {base::to_base64(std::vector<uint8_t>(31, 1)),
                               base::to_base64(std::vector<uint8_t>(33, 1)), "not base64", "",
                               kValidKey.substr(0, 43) + " "};
  for (const std::string& key : cases) {
    StateDir s;
    s.put("gate.json", gate_file_text(gate_with(key, false)));
    GuardianState state = s.load();
    EXPECT_TRUE(s.logged.empty()) << key;
    EXPECT_EQ(key_bytes(state.gate).size(), 32u) << key;
    EXPECT_NE(state.gate.key_b64, key);
    EXPECT_EQ(state.gate.failures, 3u) << "the rest of the gate is kept";
    EXPECT_EQ(s.text("gate.json"), gate_file_text(state.gate)) << key;
  }
}

TEST(LoadGuardianStateTest, HouseholdFlagFollowsTheSeat) {
  struct Case {
    const char* name;
    bool flag_on_disk;
    bool seat;
    bool written;
  };
  const Case cases[] = {
      {"flag without a seat", true, false, true},
      {"seat without the flag", false, true, true},
      {"flag and seat", true, true, false},
      {"neither", false, false, false},
  };
  for (const Case& c : cases) {
    StateDir s;
    // Compact text: any rewrite would turn it into the pretty form.
    const std::string on_disk = base::json::to_compact_text(gate_with(kValidKey, c.flag_on_disk));
    s.put("gate.json", on_disk);
    if (c.seat) s.put("seat.json", kSeatText);
    GuardianState state = s.load();
    EXPECT_TRUE(s.logged.empty()) << c.name;
    EXPECT_EQ(state.gate.key_b64, kValidKey) << c.name;
    EXPECT_EQ(state.gate.cloud_governed, c.seat) << c.name;
    EXPECT_EQ(state.seat_round_now, c.seat) << c.name;
    EXPECT_EQ(s.text("gate.json"), c.written ? gate_file_text(state.gate) : on_disk) << c.name;
  }
}

// A gate.json removed or spoiled between two starts restarts the gate unconfigured, where every
// action passes: the household is told, unless this is the first start.
TEST(LoadGuardianStateTest, AGateLostBetweenStartsIsAFilesModifiedEvent) {
  const std::string missing = "gate.json was missing at start; the access gate starts unconfigured";
  const std::string spoiled =
      "gate.json was unreadable at start (set aside as gate.corrupt); the access gate starts unconfigured";
  const std::string unpaired = "seat.json was missing at start; the household pairing was dropped";
  struct Case {
    const char* name;
    std::optional<std::string> gate;  // none: no gate.json
    bool seat;
    bool earlier_start;
    std::vector<std::string> details;
  };
  const std::string governed = base::json::to_compact_text(gate_with(kValidKey, true));
  const Case cases[] = {
      {"FirstStart", std::nullopt, false, false, {}},
      {"GateRemoved", std::nullopt, false, true, {missing}},
      {"GateSpoiled", std::string("{not json"), false, true, {spoiled}},
      {"GovernedGateWithoutItsSeat", governed, false, true, {unpaired}},
      {"GovernedGateWithItsSeat", governed, true, true, {}},
      {"GovernedFirstStart", governed, false, false, {}},
  };
  for (const Case& c : cases) {
    StateDir s;
    if (c.gate) s.put("gate.json", *c.gate);
    if (c.seat) s.put("seat.json", kSeatText);
    s.load();
    std::vector<std::string> details;
    for (const TamperEvent& e : state_load_events(s.report, c.earlier_start, kNow)) {
      EXPECT_EQ(e.kind, TamperKind::kFilesModified) << c.name;
      EXPECT_FALSE(e.repaired) << c.name;
      EXPECT_EQ(e.at_ms, static_cast<uint64_t>(kNow)) << c.name;
      details.push_back(e.detail);
    }
    EXPECT_EQ(details, c.details) << c.name;
  }
}

TEST(LoadGuardianStateTest, ReadsEveryFile) {
  StateDir s;
  s.put("gate.json", gate_file_text(gate_with(kValidKey, true)));
  s.put("seat.json", kSeatText);
  s.put("settings.json",
        R"({"settings": {"a": 1}, "version": 4, "hash": "not-the-hash", "policy_version": 9})");
  s.put("policy.json", R"({"version": 12, "level": "strict"})");
  s.put("tamper-queue.json", R"({"events": [{"kind": "boot_gap", "at_ms": 5}], "dropped": 2})");
  GuardianState state = s.load();
  EXPECT_TRUE(s.logged.empty());
  ASSERT_TRUE(state.seat.has_value());
  EXPECT_EQ(*state.seat, (vantle::SeatCredential{"https://h.example", "seat-1", "tok-secret"}));
  EXPECT_EQ(base::json::to_compact_text(state.approved.settings), R"({"a":1})");
  EXPECT_EQ(state.approved.version, 4u);
  EXPECT_EQ(state.approved.hash, "not-the-hash") << "a stored hash is taken as it stands";
  EXPECT_EQ(state.approved.policy_version, 9u);
  EXPECT_EQ(state.policy.version, 12u);
  EXPECT_EQ(state.policy.level, vantle::ProtectionLevel::kStrict);
  EXPECT_EQ(state.tamper.seat_queue.events.size(), 1u);
  EXPECT_EQ(state.tamper.seat_queue.dropped, 2u);
}

TEST(LoadGuardianStateTest, SmallFilesAndNull) {
  StateDir s;
  s.put("seat.json", "null");
  s.put("settings.json", R"({"version": 3})");
  s.put("seat.json", " null\n");
  GuardianState state = s.load();
  EXPECT_TRUE(s.logged.empty());
  EXPECT_FALSE(state.seat.has_value());
  EXPECT_FALSE(s.exists("seat.corrupt"));
  EXPECT_TRUE(state.approved.settings.is_null());
  EXPECT_EQ(state.approved.version, 3u);
  EXPECT_EQ(state.approved.hash, "");
  EXPECT_FALSE(state.approved.policy_version.has_value());
}

TEST(LoadGuardianStateTest, LongQueueIsTakenWhole) {
  StateDir s;
  SeatQueue queue;
  for (int i = 0; i < 600; ++i) queue.events.push_back(tamper_event(TamperKind::kOther, i, "", false));
  s.put("tamper-queue.json", base::json::to_pretty_text(queue));
  EXPECT_EQ(s.load().tamper.seat_queue.events.size(), 600u);
}

struct UnreadableCase {
  const char* file;
  const char* text;
  const char* set_aside_as;
  const char* line;
};

TEST(LoadGuardianStateTest, UndecodableFilesAreSetAsideWithTheirLine) {
  const UnreadableCase cases[] = {
      {"gate.json", "{", "gate.corrupt",
       "gate.json was unreadable (EOF while parsing an object at line 1 column 1); set aside as .corrupt, "
       "starting fresh"},
      {"seat.json", R"({"convex_url": "u", "seat_id": "s"})", "seat.corrupt",
       "seat.json was unreadable (missing field `device_token` at line 1 column 35); set aside as .corrupt, "
       "starting fresh"},
      {"settings.json", R"({"version": "3"})", "settings.corrupt",
       "settings.json was unreadable (invalid type: string \"3\", expected u64 at line 1 column 13); set "
       "aside "
       "as .corrupt, starting fresh"},
      {"policy.json", R"({"level": "standard"} x)", "policy.corrupt",
       "policy.json was unreadable (trailing characters at line 1 column 23); set aside as .corrupt, "
       "starting "
       "fresh"},
      {"tamper-queue.json", R"({"events": [{"kind": "unplugged", "at_ms": 5}]})", "tamper-queue.corrupt",
       "tamper-queue.json was unreadable (unknown variant `unplugged`, expected one of `app_stopped`, "
       "`app_relaunched`, `guardian_stopped`, `permission_revoked`, `clock_changed`, `debugging_enabled`, "
       "`safe_boot`, `boot_gap`, `dns_changed`, `network_bypass`, `uninstall_attempt`, `admin_changed`, "
       "`files_modified`, `overlay_defeated`, `hidden_screen`, `other` at line 1 column 22); set aside as "
       ".corrupt, starting fresh"},
  };
  for (const UnreadableCase& c : cases) {
    StateDir s;
    s.put(c.file, c.text);
    GuardianState state = s.load();
    ASSERT_EQ(s.logged.size(), 1u) << c.file;
    EXPECT_EQ(s.logged[0], c.line);
    EXPECT_EQ(s.text(c.set_aside_as), c.text) << c.file;
    if (std::string(c.file) != "gate.json") {
      EXPECT_FALSE(s.exists(c.file)) << c.file;
    }
    EXPECT_EQ(state.approved, Approved{}) << c.file;
    EXPECT_EQ(state.policy, vantle::ProtectionPolicy{}) << c.file;
    EXPECT_FALSE(state.seat.has_value()) << c.file;
  }
}

TEST(LoadGuardianStateTest, SetAsideGateStartsFreshWithANewKeyWrittenAtOnce) {
  StateDir s;
  s.put("gate.json", R"({"key_b64": ")" + kValidKey + R"(", "configured": true, "failures": "x"})");
  GuardianState state = s.load();
  EXPECT_TRUE(s.exists("gate.corrupt"));
  EXPECT_FALSE(state.gate.configured);
  EXPECT_NE(state.gate.key_b64, kValidKey);
  EXPECT_EQ(s.text("gate.json"), gate_file_text(state.gate));
}

TEST(LoadGuardianStateTest, LogNeverRepeatsTextsOfTheSecretFiles) {
  StateDir s;
  s.put("seat.json", R"("tok-secret")");
  s.put("gate.json", R"({"key_b64": ")" + kValidKey + R"(", "configured": ")" + kValidKey + R"("})");
  s.load();
  ASSERT_EQ(s.logged.size(), 2u);
  EXPECT_EQ(
      s.logged[0],
      "gate.json was unreadable (invalid type: string, expected a boolean at line 1 column 75); set aside "
      "as .corrupt, starting fresh");
  EXPECT_EQ(
      s.logged[1],
      "seat.json was unreadable (invalid type: string, expected struct SeatCredential at line 1 column 1); "
      "set aside as .corrupt, starting fresh");
}

TEST(LoadGuardianStateTest, SecondUnreadablePolicyReplacesTheFirstSetAside) {
  StateDir s;
  s.put("policy.json", "[1]");
  s.load();
  s.put("policy.json", "{\"level\": 1}");
  s.load();
  EXPECT_EQ(s.text("policy.corrupt"), "{\"level\": 1}");
}

TEST(LoadGuardianStateTest, FileThatCannotBeReadIsSetAsideWithItsOwnLine) {
  StateDir s;
  // A folder where the file should be: it exists, and reading it fails.
  ASSERT_TRUE(base::create_directories(s.path("settings.json")).ok());
  GuardianState state = s.load();
  ASSERT_EQ(s.logged.size(), 1u);
  // POSIX opens the folder and refuses it as no regular file; Windows refuses to open it.
  const std::string start = "settings.json could not be read (" + s.path("settings.json");
  const std::string end = "); set aside as .corrupt, starting fresh";
  EXPECT_EQ(s.logged[0].substr(0, start.size()), start) << s.logged[0];
  ASSERT_GE(s.logged[0].size(), end.size());
  EXPECT_EQ(s.logged[0].substr(s.logged[0].size() - end.size()), end) << s.logged[0];
  EXPECT_TRUE(base::is_directory(s.path("settings.corrupt")));
  EXPECT_EQ(state.approved, Approved{});
}

TEST(SetGuardianSeatTest, StoresAndClearsTheSeat) {
  StateDir s;
  GuardianState state = s.load();
  const vantle::SeatCredential seat{"https://h.example", "seat-1", "tok-secret"};

  ASSERT_TRUE(set_guardian_seat(state, seat, kNow + 5).ok());
  EXPECT_EQ(state.seat, seat);
  EXPECT_TRUE(state.gate.cloud_governed);
  EXPECT_TRUE(state.seat_round_now);
  EXPECT_EQ(state.gate_saved_ms, kNow + 5);
  EXPECT_EQ(s.text("gate.json"), gate_file_text(state.gate));
  EXPECT_EQ(s.text("seat.json"),
            "{\n"
            "  \"convex_url\": \"https://h.example\",\n"
            "  \"seat_id\": \"seat-1\",\n"
            "  \"device_token\": \"tok-secret\"\n"
            "}");

  ASSERT_TRUE(set_guardian_seat(state, std::nullopt, kNow + 9).ok());
  EXPECT_FALSE(state.seat.has_value());
  EXPECT_FALSE(state.gate.cloud_governed);
  EXPECT_FALSE(state.seat_round_now);
  EXPECT_EQ(s.text("seat.json"), "null");
  EXPECT_EQ(s.text("gate.json"), gate_file_text(state.gate));

  // The next start reads both back as they were left.
  GuardianState again = s.load();
  EXPECT_TRUE(s.logged.empty());
  EXPECT_FALSE(again.seat.has_value());
  EXPECT_EQ(again.gate, state.gate);
}

TEST(SaveApprovedSettingsTest, PolicyVersionVersionAndHash) {
  struct Step {
    const char* settings;
    std::optional<uint64_t> household_version;  // what the caller vouched for
    std::optional<uint64_t> policy_version;     // the approved copy's afterwards
  };
  // Each step starts from the previous one's approved record. The value's own claims never count.
  const Step steps[] = {
      {R"({"source": "cloud", "policy_version": 7, "strictness": "firm"})", std::nullopt, std::nullopt},
      {R"({"source": "cloud", "policy_version": 7, "strictness": "firm"})", 7, 7},
      {R"({"strictness": "firm"})", std::nullopt, 7},
      {R"({"source": "cloud", "policy_version": 900})", std::nullopt, 7},
      {R"({"source": "cloud", "policy_version": 8})", 8, 8},
      {R"({"source": "cloud", "policy_version": 3})", 3, 3},
      {R"({"source": "cloud"})", std::nullopt, 3},
      {R"({"source": "cloud", "policy_version": 4})", 4, 4},
      {R"(["source", "cloud"])", std::nullopt, 4},
      {R"(["source", "cloud"])", std::nullopt, 4},
  };
  StateDir s;
  GuardianState state = s.load();
  uint64_t version = 0;
  for (const Step& step : steps) {
    state.reported_settings_hash = "ab";
    base::json::Value value = base::json::parse(step.settings).value();
    ASSERT_TRUE(save_approved_settings(state, value, step.household_version).ok());
    ++version;
    EXPECT_EQ(state.approved.policy_version, step.policy_version) << step.settings;
    EXPECT_EQ(state.approved.version, version);
    EXPECT_EQ(state.approved.settings, value);
    EXPECT_EQ(state.approved.hash, approved_settings_hash(value));
    EXPECT_FALSE(state.reported_settings_hash.has_value());
    EXPECT_EQ(s.text("settings.json"), base::json::to_pretty_text(state.approved));
  }
  EXPECT_EQ(s.text("settings.json"),
            "{\n"
            "  \"settings\": [\n"
            "    \"source\",\n"
            "    \"cloud\"\n"
            "  ],\n"
            "  \"version\": 10,\n"
            "  \"hash\": \"" +
                approved_settings_hash(base::json::parse(R"(["source","cloud"])").value()) +
                "\",\n"
                "  \"policy_version\": 4\n"
                "}");
}

TEST(SaveApprovedSettingsTest, HashEqualsTheAppsForTheSameSettings) {
  vantle::VantleConfig plain;
  vantle::VantleConfig escapes;
  escapes.intention = "Say \"no\" \\ then\ttab\x01/end \xC3\xA9";
  escapes.sites.block_domains = {"b.example", "a.example"};
  for (const vantle::VantleConfig& config : {plain, escapes}) {
    const vantle::GovernedSettings settings = vantle::GovernedSettings::from_config(config);
    // As the app sends them: the record's text, read back into a value by the guardian.
    const std::string sent = base::json::to_pretty_text(settings);
    base::json::Value received = base::json::parse(sent).value();
    EXPECT_EQ(approved_settings_hash(received), vantle::governed_settings_hash(settings)) << sent;

    StateDir s;
    GuardianState state = s.load();
    ASSERT_TRUE(save_approved_settings(state, received).ok());
    EXPECT_EQ(state.approved.hash, vantle::governed_settings_hash(settings));
  }
}

TEST(SaveApprovedSettingsTest, APairedPcsOfferHashesAsItsGovernedSettings) {
  vantle::VantleConfig config;
  config.intention = "Household rules.";
  config.seat = vantle::SeatConfig{"https://h.example", "seat-1", "token-1", "Garden"};
  config.cloud_policy = vantle::CloudPolicyMeta{};
  config.cloud_policy->version = 6;
  const base::json::Value offered = vantle::governed_settings_value(config);
  ASSERT_EQ(offered.find("source")->as_string(), "cloud");
  const std::string app_hash = vantle::governed_settings_hash(vantle::GovernedSettings::from_config(config));
  EXPECT_EQ(approved_settings_hash(offered), app_hash);
  StateDir s;
  GuardianState state = s.load();
  // The version is taken only when the caller vouched for it, never from the value's own claim.
  ASSERT_TRUE(save_approved_settings(state, offered).ok());
  EXPECT_FALSE(state.approved.policy_version);
  ASSERT_TRUE(save_approved_settings(state, offered, 6).ok());
  EXPECT_EQ(state.approved.hash, app_hash);
  EXPECT_EQ(state.approved.policy_version, 6u);

  // Not governed settings: the two keys still do not count.
  EXPECT_EQ(
      approved_settings_hash(base::json::parse(R"({"a":1,"source":"cloud","policy_version":2})").value()),
      approved_settings_hash(base::json::parse(R"({"a":1})").value()));
}

TEST(SavePolicyTest, WritesThePrettyPolicyAndLogsAFailure) {
  StateDir s;
  vantle::ProtectionPolicy policy;
  policy.version = 5;
  policy.level = vantle::ProtectionLevel::kLockdown;
  ASSERT_TRUE(save_policy(s.dir.path(), policy).ok());
  EXPECT_EQ(s.text("policy.json"), base::json::to_pretty_text(policy));

  ASSERT_TRUE(base::remove_file(s.path("policy.json")).ok());
  ASSERT_TRUE(base::create_directories(s.path("policy.json")).ok());
  ::testing::internal::CaptureStderr();
  base::Status failed = save_policy(s.dir.path(), policy);
  std::vector<std::string> logged = log_messages(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(logged.size(), 1u);
  const std::string start = "could not save policy.json: " + s.path("policy.json") + ": ";
  EXPECT_EQ(logged[0].substr(0, start.size()), start) << logged[0];
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), "internal");
  EXPECT_EQ(failed.error().message(), logged[0]) << "the requester reads what the log says";
}

TEST(GuardianStateTest, OverloadsReachTheStateFolder) {
  StateDir s;
  GuardianState state = s.load();
  record_tamper(state, tamper_event(TamperKind::kOther, 5, "x", false));
  EXPECT_EQ(state.tamper.tamper_feed_seq, 1u);
  EXPECT_TRUE(s.exists("tamper-queue.json"));
  state.gate.failures = 2;
  save_gate_file(state, kNow + 1);
  EXPECT_EQ(state.gate_saved_ms, kNow + 1);
  EXPECT_EQ(s.text("gate.json"), gate_file_text(state.gate));
}

}  // namespace
}  // namespace selk::guardian
