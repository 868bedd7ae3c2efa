#include "guardian/common/service_control.h"

#include <gtest/gtest.h>

#include "guardian/common/platform/windows_protection.h"

namespace selk::guardian {
namespace {

TEST(ServiceDaclMatches, ComparesTheDaclEntriesAsSets) {
  const std::string hardened(kHardenedServiceSddl);
  struct Case {
    std::string actual;
    bool matches;
  };
  const Case cases[] = {
      {hardened, true},
      // Entries in another order, and the rights of one entry in another order.
      {"D:(A;;CCLCSWLOCRRC;;;SU)(A;;RCLOCRCCLCSWRP;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;"
       ";;SY)",
       true},
      // The protected and inherited flags are no entry.
      {"D:PAI" + hardened.substr(2), true},
      // Duplicates count once; an SACL after the DACL is not compared; trustees ignore letter case.
      {hardened + "(A;;CCLCSWLOCRRC;;;SU)", true},
      {hardened + "S:(AU;FA;GA;;;WD)", true},
      {"D:(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;sy)(A;;CCLCSWRPLOCRRC;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;"
       ";;SU)",
       true},
      // One entry more, one right less, another trustee, another type.
      {hardened + "(A;;CCLCSWLOCRRC;;;WD)", false},
      {"D:(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCLCSWRPLOCR;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;"
       "SU)",
       false},
      {"D:(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCLCSWRPLOCRRC;;;AU)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;"
       ";;SU)",
       false},
      {"D:(D;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCLCSWRPLOCRRC;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;"
       ";;SU)",
       false},
      {std::string(kDefaultServiceSddl), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(service_dacl_matches(c.actual, hardened), c.matches) << c.actual;
}

TEST(ServiceDaclMatches, KeepsHexAndOddRightsWhole) {
  EXPECT_TRUE(service_dacl_matches("D:(A;;0x1F01FF;;;SY)", "D:(A;;0x1f01ff;;;SY)"));
  EXPECT_FALSE(service_dacl_matches("D:(A;;0x1F01FF;;;SY)", "D:(A;;0x1F01FE;;;SY)"));
  // An odd-length text is one right, not a run of codes.
  EXPECT_FALSE(service_dacl_matches("D:(A;;CCL;;;SY)", "D:(A;;CC;;;SY)"));
  // Without a "D:" the whole text is the DACL.
  EXPECT_TRUE(service_dacl_matches("(A;;CC;;;SY)", "D:(A;;CC;;;SY)"));
}

TEST(SamePath, ComparesAsWindowsDoes) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe",
       "c:/program files/selk/guardian/SELK-GUARDIAN.EXE", true},
      {"C:\\dir\\", "C:\\dir", true},
      {"C:\\dir\\\\\\", "c:\\DIR", true},
      {"C:\\ÄRGER", "c:\\ärger", true},
      {"C:\\dir", "C:\\dir2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(ServiceRegistration, CommandLinesAndRecordDescribeOneService) {
  const std::string exe = "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe";
  const GuardianServiceInfo info = guardian_service_info(exe);
  EXPECT_EQ(info.image_path, "\"" + exe + "\" service");
  EXPECT_EQ(info.description.size(), 116u);
  EXPECT_EQ(
      service_registration_commands(exe),
      (std::vector<std::string>{
          "sc.exe create SelkGuardian binPath= \"\\\"" + exe +
              "\\\" service\" start= auto obj= LocalSystem DisplayName= \"Selk Guardian\"",
          "sc.exe description SelkGuardian \"Keeps Selk Vantle running and the household's protection in "
          "force. Removing it needs the access gate in Selk Vantle.\"",
          "sc.exe failure SelkGuardian reset= 86400 actions= restart/1000/restart/5000/restart/10000",
          "sc.exe failureflag SelkGuardian 1",
          "sc.exe start SelkGuardian",
      }));
}

}  // namespace
}  // namespace selk::guardian
