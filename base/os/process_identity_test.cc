#include "base/os/process_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selk::base {
namespace {

// Answers each step as the row says and notes the steps asked.
struct Script {
  Status open = ok_status();
  Result<std::string> image = std::string("C:\\Selk\\selk-app.exe");
  Result<TokenIdentity> token = TokenIdentity{"S-1-5-21-1-1001", false, true};
  std::vector<std::string> asked;
};

class FakeProcess final : public InspectedProcess {
 public:
  explicit FakeProcess(Script& script) : script_(script) {}
  Result<std::string> image_path() override {
    script_.asked.push_back("image");
    return script_.image;
  }
  Result<TokenIdentity> token_identity() override {
    script_.asked.push_back("token");
    return script_.token;
  }

 private:
  Script& script_;
};

class FakeInspector final : public ProcessInspector {
 public:
  explicit FakeInspector(Script& script) : script_(script) {}
  Result<std::unique_ptr<InspectedProcess>> open(uint32_t) override {
    script_.asked.push_back("open");
    if (!script_.open.ok()) return script_.open.error();
    return std::unique_ptr<InspectedProcess>(std::make_unique<FakeProcess>(script_));
  }

 private:
  Script& script_;
};

TEST(IdentifyProcess, OpensOnceAndStopsAtTheFirstFailingStep) {
  const Error denied("OpenProcess(42): Access is denied. (os error 5)");
  const Error gone("QueryFullProcessImageName: The parameter is incorrect. (os error 87)");
  const Error no_token("OpenProcessToken: Access is denied. (os error 5)");
  struct Case {
    const char* name;
    Script script;
    std::string outcome;  // the error, or the identity as "{path} {sid} {system} {elevated}"
    std::vector<std::string> asked;
  };
  std::vector<Case> cases;
  cases.push_back({"all read", {}, "C:\\Selk\\selk-app.exe S-1-5-21-1-1001 0 1", {"open", "image", "token"}});
  cases.push_back({"not opened", {}, denied.message(), {"open"}});
  cases.back().script.open = denied;
  cases.push_back({"no image", {}, gone.message(), {"open", "image"}});
  cases.back().script.image = gone;
  cases.push_back({"no token", {}, no_token.message(), {"open", "image", "token"}});
  cases.back().script.token = no_token;
  cases.push_back({"a user that cannot be read keeps its elevation",
                   {},
                   "C:\\Selk\\selk-app.exe  0 1",
                   {"open", "image", "token"}});
  cases.back().script.token = TokenIdentity{"", false, true};
  for (Case& c : cases) {
    FakeInspector inspector(c.script);
    Result<ProcessIdentity> identity = identify_process(inspector, 42);
    const std::string outcome = identity.ok() ? identity->image_path + " " + identity->token.sid + " " +
                                                    std::to_string(identity->token.is_system) + " " +
                                                    std::to_string(identity->token.elevated)
                                              : identity.error().message();
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(c.script.asked, c.asked) << c.name;
  }
}

}  // namespace
}  // namespace selk::base
