#include "guardian/common/gate/gate_file.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

using base::testing::TempDir;

// Writes `text` as gate.json in a fresh folder and reads it back.
struct GateRead {
  TempDir dir;
  StateFileRead<GateFile> read;
  bool set_aside = false;

  explicit GateRead(std::string_view text) {
    std::string path = base::join_path(dir.path(), "gate.json");
    EXPECT_TRUE(base::write_file_atomically(path, text).ok());
    read = read_gate_file(path);
    set_aside = base::path_exists(base::join_path(dir.path(), "gate.corrupt"));
  }
};

TEST(GateFileTest, EmptyObjectDecodesToTheDefaults) {
  GateRead r("{}");
  ASSERT_EQ(r.read.outcome, StateFileOutcome::kRead) << r.read.error;
  const GateFile& g = r.read.value;
  EXPECT_EQ(g, GateFile{});
  EXPECT_EQ(g.key_b64, "");
  EXPECT_FALSE(g.configured);
  EXPECT_TRUE(g.settings.password_enabled);
  EXPECT_FALSE(g.password.has_value());
  EXPECT_EQ(g.settings.delay_mins, 120u);
  EXPECT_EQ(g.settings.window_mins, 5u);
  EXPECT_FALSE(g.delay.has_value());
}

TEST(GateFileTest, PartialSettingsKeepTheirOtherDefaults) {
  GateRead r(R"({"settings": {"delayed_enabled": true}})");
  ASSERT_EQ(r.read.outcome, StateFileOutcome::kRead) << r.read.error;
  EXPECT_TRUE(r.read.value.settings.delayed_enabled);
  EXPECT_TRUE(r.read.value.settings.password_enabled);
  EXPECT_EQ(r.read.value.settings.delay_mins, 120u);
  EXPECT_EQ(r.read.value.settings.window_mins, 5u);
}

struct DecodeCase {
  const char* name;
  const char* text;
  bool readable;
};

TEST(GateFileTest, DecodingTable) {
  const DecodeCase cases[] = {
      {"delay without elapsed_ms", R"({"delay": {"requested_ms": 1}})", false},
      {"whole delay", R"({"delay": {"requested_ms": 1, "elapsed_ms": 0}})", true},
      {"schedule without duration",
       R"({"settings": {"schedules": [{"weekday": 1, "hour": 2, "minute": 3}]}})", false},
      {"schedule out of range but in width",
       R"({"settings": {"schedules": [{"weekday": 9, "hour": 30, "minute": 0, "duration_mins": 5}]}})", true},
      {"weekday beyond signed 8 bits",
       R"({"settings": {"schedules": [{"weekday": 200, "hour": 1, "minute": 0, "duration_mins": 5}]}})",
       false},
      {"spent pair", R"({"spent": [["mac", 5]]})", true},
      {"spent text alone", R"({"spent": [["mac"]]})", false},
      {"duplicate key", R"({"failures": 1, "failures": 2})", false},
      {"duplicate nested key", R"({"settings": {"window_mins": 1, "window_mins": 2}})", false},
      {"unknown keys", R"({"from_a_newer_version": {"x": [1]}, "failures": 3})", true},
      {"short array form", R"(["a2V5", true])", true},
      {"array form too long", R"(["", false, {}, null, null, null, null, null, 0, 0, null, [], false, 1])",
       false},
      {"null settings", R"({"settings": null})", false},
      {"empty file", "", false},
      {"text after the value", "{} {}", false},
      {"white space around", " \n{}\n ", true},
      {"negative failures", R"({"failures": -1})", false},
  };
  for (const auto& c : cases) {
    GateRead r(c.text);
    EXPECT_EQ(r.read.outcome, c.readable ? StateFileOutcome::kRead : StateFileOutcome::kUnreadable)
        << c.name << ": " << r.read.error;
    EXPECT_EQ(r.set_aside, !c.readable) << c.name;
  }
}

TEST(GateFileTest, UnreadableFileGivesTheReadersMessageWithItsPosition) {
  GateRead r("{\n  \"delay\": {\"requested_ms\": 1}\n}");
  ASSERT_EQ(r.read.outcome, StateFileOutcome::kUnreadable);
  EXPECT_EQ(r.read.error, "missing field `elapsed_ms` at line 2 column 30");
  EXPECT_EQ(r.read.value, GateFile{});
}

TEST(GateFileTest, ArrayFormFillsFieldsInOrder) {
  GateRead r(R"(["a2V5", true, {"window_mins": 9}, ["salt", "hash"]])");
  ASSERT_EQ(r.read.outcome, StateFileOutcome::kRead) << r.read.error;
  EXPECT_EQ(r.read.value.key_b64, "a2V5");
  EXPECT_TRUE(r.read.value.configured);
  EXPECT_EQ(r.read.value.settings.window_mins, 9u);
  ASSERT_TRUE(r.read.value.password.has_value());
  EXPECT_EQ(r.read.value.password->salt_b64, "salt");
  EXPECT_FALSE(r.read.value.sentence.has_value());
}

TEST(GateFileTest, MissingFileIsAbsentAndLeavesNothing) {
  TempDir dir;
  auto read = read_gate_file(base::join_path(dir.path(), "gate.json"));
  EXPECT_EQ(read.outcome, StateFileOutcome::kAbsent);
  EXPECT_FALSE(base::path_exists(base::join_path(dir.path(), "gate.corrupt")));
}

TEST(GateFileTest, DefaultRecordIsWrittenWithAllKeysInOrder) {
  EXPECT_EQ(gate_file_text(GateFile{}),
            "{\n"
            "  \"key_b64\": \"\",\n"
            "  \"configured\": false,\n"
            "  \"settings\": {\n"
            "    \"password_enabled\": true,\n"
            "    \"sentence_enabled\": false,\n"
            "    \"delayed_enabled\": false,\n"
            "    \"delay_mins\": 120,\n"
            "    \"window_mins\": 5,\n"
            "    \"scheduled_enabled\": false,\n"
            "    \"schedules\": []\n"
            "  },\n"
            "  \"password\": null,\n"
            "  \"sentence\": null,\n"
            "  \"sentence_text\": null,\n"
            "  \"delay\": null,\n"
            "  \"open_until_ms\": null,\n"
            "  \"failures\": 0,\n"
            "  \"lockouts\": 0,\n"
            "  \"locked_out_until_ms\": null,\n"
            "  \"spent\": [],\n"
            "  \"cloud_governed\": false\n"
            "}");
}

TEST(GateFileTest, FullRecordRoundTripsAndWritesSpentAsPairs) {
  GateFile g;
  g.key_b64 = "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80=";
  g.configured = true;
  g.settings.sentence_enabled = true;
  g.settings.schedules.push_back({-1, 8, 30, 60});
  g.password = vantle::PasswordRecord{"c2FsdA==", "aGFzaA=="};
  g.sentence = vantle::PasswordRecord{"c2FsdDI=", "aGFzaDI="};
  g.sentence_text = "I choose this, Today.";
  g.delay = DelayRequest{1700000000000, 4000};
  g.open_until_ms = -5;
  g.failures = 2;
  g.lockouts = 1;
  g.locked_out_until_ms = 1700000060000;
  g.spent = {{"mac-one", 1700000100000}, {"mac-two", 1700000200000}};
  g.cloud_governed = true;
  std::string text = gate_file_text(g);
  EXPECT_NE(text.find("  \"spent\": [\n    [\n      \"mac-one\",\n      1700000100000\n    ],"),
            std::string::npos)
      << text;
  GateRead r(text);
  ASSERT_EQ(r.read.outcome, StateFileOutcome::kRead) << r.read.error;
  EXPECT_EQ(r.read.value, g);
}

TEST(GateFileTest, UnknownKeysAreDroppedOnTheNextWrite) {
  GateRead r(R"({"newer": 1, "failures": 3})");
  ASSERT_EQ(r.read.outcome, StateFileOutcome::kRead);
  std::string text = gate_file_text(r.read.value);
  EXPECT_EQ(text.find("newer"), std::string::npos);
  EXPECT_NE(text.find("\"failures\": 3"), std::string::npos);
}

struct MethodsCase {
  const char* name;
  GateFile gate;
  std::vector<std::string> methods;
};

GateFile gate_with(bool password_on, bool password_set, bool sentence_on, bool sentence_set, bool delay_on,
                   bool schedule_on, bool schedule_set, bool governed = false) {
  GateFile g;
  g.settings.password_enabled = password_on;
  if (password_set) g.password = vantle::PasswordRecord{"s", "h"};
  g.settings.sentence_enabled = sentence_on;
  if (sentence_set) g.sentence = vantle::PasswordRecord{"s", "h"};
  g.settings.delayed_enabled = delay_on;
  g.settings.scheduled_enabled = schedule_on;
  if (schedule_set) g.settings.schedules.push_back({1, 9, 0, 30});
  g.cloud_governed = governed;
  return g;
}

TEST(GateMethodsTest, Table) {
  const MethodsCase cases[] = {
      {"defaults: password on but no record", GateFile{}, {}},
      {"every method",
       gate_with(true, true, true, true, true, true, true),
       {"password", "sentence", "delay", "schedule"}},
      {"records without their switches", gate_with(false, true, false, true, false, false, true), {}},
      {"sentence switch without record",
       gate_with(true, true, true, false, false, false, false),
       {"password"}},
      {"schedules switched on but none set",
       gate_with(false, false, false, false, true, true, false),
       {"delay"}},
      {"household governs", gate_with(true, true, true, true, true, true, true, true), {"partner"}},
  };
  for (const auto& c : cases) EXPECT_EQ(gate_methods(c.gate), c.methods) << c.name;
}

TEST(SaveGateFileTest, WritesThePrettyRecordAndNotesTheTime) {
  TempDir dir;
  GateFile g;
  g.failures = 4;
  int64_t saved = 0;
  save_gate_file(g, dir.path(), 1234, saved);
  EXPECT_EQ(saved, 1234);
  EXPECT_EQ(base::read_file(base::join_path(dir.path(), "gate.json")).value(), gate_file_text(g));
}

TEST(SaveGateFileTest, FailedWriteIsLoggedAndStillNotesTheTime) {
  TempDir dir;
  std::string blocked = base::join_path(dir.path(), "gate.json");
  ASSERT_TRUE(base::create_directories(blocked).ok());  // a folder cannot be replaced by the file
  int64_t saved = 0;
  ::testing::internal::CaptureStderr();
  save_gate_file(GateFile{}, dir.path(), 99, saved);
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(saved, 99);
  EXPECT_NE(logged.find(" selk-guardian: could not save gate.json: " + blocked + ": "), std::string::npos)
      << logged;
}

}  // namespace
}  // namespace selk::guardian
