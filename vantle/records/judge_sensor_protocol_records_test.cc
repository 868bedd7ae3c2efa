// The JSON forms of the judge's outcome, the sensor's records, the protector's records and the
// provisioning options.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/codec.h"
#include "vantle/records/chain_outcome.h"
#include "vantle/records/protection_report.h"
#include "vantle/records/provisioning_options.h"
#include "vantle/records/sensor_caps.h"

namespace selk::vantle {
namespace {

namespace json = base::json;
using json::to_compact_text;

struct WriterCase {
  const char* name;
  json::Value value;
  std::string golden;  // keys in bytewise order
};
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class Writers : public testing::TestWithParam<WriterCase> {};

TEST_P(Writers, MatchGoldenValue) { EXPECT_EQ(to_compact_text(GetParam().value), GetParam().golden); }

INSTANTIATE_TEST_SUITE_P(
    Records, Writers,
    testing::Values(
        WriterCase{"ChainOutcomeAnswered",
                   chain_outcome_to_value(ChainOutcome{1700000000000, true, "rules", "rule:blocked",
                                                       std::nullopt, std::nullopt}),
                   R"({"answered":true,"at_ms":1700000000000,"by":"rules","code":null,"error":null,)"
                   R"("route":"rule:blocked"})"},
        WriterCase{"ChainOutcomeFailed",
                   chain_outcome_to_value(ChainOutcome{-5, false, "failed", "decider:error",
                                                       "the decider has no API key", "no_key"}),
                   R"({"answered":false,"at_ms":-5,"by":"failed","code":"no_key",)"
                   R"("error":"the decider has no API key","route":"decider:error"})"},
        WriterCase{
            "SensorCaps", sensor_caps_to_value(SensorCaps{true, false, true, true, false, true}),
            R"({"focus":true,"frames":true,"keystrokes":false,"text":true,"text_events":true,"url":false})"},
        WriterCase{"PermissionItemKeepsAnEmptyDetail",
                   permission_item_to_value(PermissionItem{"screen", "Screen capture", true, false, ""}),
                   R"({"detail":"","granted":true,"id":"screen","label":"Screen capture","required":false})"},
        WriterCase{"PermissionListInOrder",
                   permission_list_to_value({PermissionItem{"z", "Z", false, true, "off"},
                                             PermissionItem{"a", "A", true, true, ""}}),
                   R"([{"detail":"off","granted":false,"id":"z","label":"Z","required":true},)"
                   R"({"detail":"","granted":true,"id":"a","label":"A","required":true}])"},
        WriterCase{"AppliedItemWithoutDetail", applied_item_to_value(AppliedItem{"dns", Applied::kOn, ""}),
                   R"({"id":"dns","state":"on"})"},
        WriterCase{"ProtectionReport",
                   protection_report_to_value(ProtectionReport{
                       7,
                       {AppliedItem{"dns", Applied::kNeedsSetup, "install the service"},
                        AppliedItem{"firewall", Applied::kUnsupported, ""},
                        AppliedItem{"b", Applied::kFailed, "x"}, AppliedItem{"c", Applied::kOff, ""}}}),
                   R"({"items":[{"detail":"install the service","id":"dns","state":"needs_setup"},)"
                   R"({"id":"firewall","state":"unsupported"},{"detail":"x","id":"b","state":"failed"},)"
                   R"({"id":"c","state":"off"}],"version":7})"},
        WriterCase{"NoReportIsNull", protection_report_to_value(std::optional<ProtectionReport>()), "null"},
        WriterCase{"ProtectorStatusWithoutTier",
                   protector_status_to_value(ProtectorStatus{true,
                                                             "guardian",
                                                             "1.2.0",
                                                             std::nullopt,
                                                             3,
                                                             ProtectionLevel::kLockdown,
                                                             {"install", "reboot"}}),
                   R"({"kind":"guardian","level":"lockdown","needs":["install","reboot"],"policy_version":3,)"
                   R"("present":true,"tier":null,"version":"1.2.0"})"},
        WriterCase{"ProtectorStatusWithTier",
                   protector_status_to_value(ProtectorStatus{
                       false, "none", "", EnforcementTier::kReportOnly, 0, ProtectionLevel::kStandard, {}}),
                   R"({"kind":"none","level":"standard","needs":[],"policy_version":0,"present":false,)"
                   R"("tier":"report_only","version":""})"},
        WriterCase{"ProvisioningOptionsAllAbsent", provisioning_options_to_value(ProvisioningOptions{}),
                   R"({"admin_extras":null,"apk_url":null,"checksum":null,"wifi_password":null,)"
                   R"("wifi_security":null,"wifi_ssid":null})"}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

TEST(ProtocolRecords, DirectTextKeepsFieldOrderAndLeavesOutEmptyDetail) {
  EXPECT_EQ(to_compact_text(AppliedItem{"dns", Applied::kFailed, ""}), R"({"id":"dns","state":"failed"})");
  EXPECT_EQ(
      to_compact_text(ProtectorStatus{true, "k", "v", std::nullopt, 1, ProtectionLevel::kStrict, {}}),
      R"({"present":true,"kind":"k","version":"v","tier":null,"policy_version":1,"level":"strict","needs":[]})");
}

struct ReadCase {
  const char* name;
  std::string text;
  std::string error;  // empty: reads
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReportReading : public testing::TestWithParam<ReadCase> {};

TEST_P(ReportReading, FromText) {
  auto read = json::from_text<ProtectionReport>(GetParam().text);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(read.ok()) << read.error().message();
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportReading,
    testing::Values(
        ReadCase{"ItemWithoutDetail", R"({"version":1,"items":[{"state":"on","id":"a","x":[1]}]})", ""},
        ReadCase{"NullDetailRefused", R"({"version":1,"items":[{"id":"a","state":"on","detail":null}]})",
                 "invalid type: null, expected a string at line 1 column 55"},
        ReadCase{"UnknownState", R"({"version":1,"items":[{"id":"a","state":"On"}]})",
                 "unknown variant `On`, expected one of `on`, `off`, `unsupported`, `needs_setup`, "
                 "`failed` at line 1 column 41"},
        ReadCase{"ItemNotAnObject", R"({"version":1,"items":[5]})",
                 "invalid type: integer `5`, expected struct AppliedItem at line 1 column 23"},
        ReadCase{"ReportNotAnObject", R"("x")",
                 "invalid type: string \"x\", expected struct ProtectionReport at line 1 column 1"},
        ReadCase{"MissingItems", R"({"version":1})", "missing field `items` at line 1 column 13"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ProtocolRecords, StatusWithoutTierOrNullTierReadsAbsent) {
  for (
      const char* text :
      {R"({"present":true,"kind":"k","version":"v","policy_version":2,"level":"strict","needs":[]})",
       R"({"present":true,"kind":"k","version":"v","tier":null,"policy_version":2,"level":"strict","needs":[]})"}) {
    auto read = json::from_text<ProtectorStatus>(text);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, (ProtectorStatus{true, "k", "v", std::nullopt, 2, ProtectionLevel::kStrict, {}}));
  }
  auto wrong = json::from_value<ProtectorStatus>(json::Value(true));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "invalid type: boolean `true`, expected struct ProtectorStatus");
}

TEST(ProtocolRecords, DiagnosticRenderingsNameEveryField) {
  EXPECT_EQ(
      debug_text(ProtectionReport{
          4, {AppliedItem{"dns", Applied::kNeedsSetup, "say \"hi\""}, AppliedItem{"fw", Applied::kOn, ""}}}),
      R"(ProtectionReport { version: 4, items: [AppliedItem { id: "dns", state: NeedsSetup, detail: "say \"hi\"" }, )"
      R"(AppliedItem { id: "fw", state: On, detail: "" }] })");
  EXPECT_EQ(debug_text(ProtectorStatus{
                true, "guardian", "1.0", EnforcementTier::kShield, 9, ProtectionLevel::kLockdown, {"a"}}),
            R"(ProtectorStatus { present: true, kind: "guardian", version: "1.0", tier: Some(Shield), )"
            R"(policy_version: 9, level: Lockdown, needs: ["a"] })");
}

struct OptionsCase {
  const char* name;
  std::optional<std::string> text;  // nullopt: the argument is absent
  std::string error;                // empty: reads
  ProvisioningOptions expected;
};
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class OptionsReading : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsReading, FromArgument) {
  const OptionsCase& c = GetParam();
  std::optional<json::Value> arg;
  if (c.text) {
    auto parsed = json::parse(*c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    arg = *parsed;
  }
  auto read = provisioning_options_from_value(arg ? &*arg : nullptr);
  if (c.error.empty()) {
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, c.expected);
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionsReading,
    testing::Values(
        OptionsCase{"Absent", std::nullopt, "", {}}, OptionsCase{"Null", "null", "", {}},
        OptionsCase{"EmptyObject", "{}", "", {}},
        OptionsCase{
            "AllNull",
            R"({"apk_url":null,"checksum":null,"wifi_ssid":null,"wifi_password":null,"wifi_security":null,)"
            R"("admin_extras":null})",
            "",
            {}},
        OptionsCase{"SomeValuesAndUnknownKeys",
                    R"({"apk_url":"https://x/a.apk","wifi_ssid":"home","wifi_ssid":"home2","theme":1,)"
                    R"("admin_extras":{"k":[1,true]}})",
                    "",
                    ProvisioningOptions{"https://x/a.apk", std::nullopt, "home2", std::nullopt, std::nullopt,
                                        json::Value(json::Object{{"k", json::Array{1, true}}})}},
        OptionsCase{"ArrayStoppingEarly", R"(["u",null,"s"])", "",
                    ProvisioningOptions{"u", std::nullopt, "s", std::nullopt, std::nullopt, std::nullopt}},
        OptionsCase{"ArrayTooLong",
                    R"([null,null,null,null,null,null,null])",
                    "invalid length 7, expected fewer elements in array",
                    {}},
        OptionsCase{
            "PasswordAsNumber", R"({"wifi_password":5})", "invalid type: integer `5`, expected a string", {}},
        OptionsCase{
            "ExtrasAsString", R"({"admin_extras":"x"})", "invalid type: string \"x\", expected a map", {}},
        OptionsCase{"ExtrasAsStringInArray",
                    R"([null,null,null,null,null,"x"])",
                    "invalid type: string \"x\", expected a map",
                    {}},
        OptionsCase{"NotARecord", "5", "invalid type: integer `5`, expected struct ProvisioningOptions", {}}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace selk::vantle
