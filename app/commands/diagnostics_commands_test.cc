#include "app/commands/diagnostics_commands.h"

#include <gtest/gtest.h>

#include "app/testing/command_fixture.h"
#include "inference/calls/judge_log.h"

namespace selk::app {
namespace {

using base::json::Value;
using testing::CommandFixture;

struct Diagnostics : CommandFixture {
  explicit Diagnostics(std::optional<vantle::VantleConfig> stored = vantle::VantleConfig{})
      : CommandFixture(stored) {
    add_diagnostics_commands(bodies, context);
  }
  // The sequence numbers judge_log answers.
  std::vector<std::uint64_t> seqs(ArgValue since, ArgValue limit) {
    std::vector<std::uint64_t> out;
    const Value entries = *call("judge_log", {since, limit});
    for (const Value& entry : entries.as_array()) out.push_back(entry.find("seq")->as_uint());
    return out;
  }
};

std::uint64_t push(int n) {
  std::uint64_t last = 0;
  for (int i = 0; i < n; ++i)
    last = inference::push_judge_log_entry(inference::new_judge_log_entry("decide", "test", {}, 0));
  return last;
}

TEST(DiagnosticsCommands, TheJudgeLogsWindowLimitAndSequence) {
  Diagnostics d(std::nullopt);  // the log is the process's: no runtime needed
  ASSERT_TRUE(d.call("judge_log_clear", {})->is_null());
  EXPECT_TRUE(d.seqs(std::monostate{}, std::monostate{}).empty());
  const std::uint64_t last = push(600);
  const std::vector<std::uint64_t> all = d.seqs(std::monostate{}, std::uint64_t{5000});
  ASSERT_EQ(all.size(), 500u) << "the log keeps 500";
  EXPECT_EQ(all.front(), last - 499) << "the oldest kept comes first";
  EXPECT_EQ(d.seqs(std::monostate{}, std::monostate{}).size(), 200u);
  EXPECT_EQ(d.seqs(std::uint64_t{last - 3}, std::uint64_t{0}), (std::vector<std::uint64_t>{last - 2}));
  EXPECT_EQ(judge_log_count(std::uint64_t{5000}), 1000u);

  ASSERT_TRUE(d.call("judge_log_clear", {})->is_null());
  EXPECT_TRUE(d.seqs(std::monostate{}, std::monostate{}).empty());
  push(1);
  EXPECT_EQ(d.seqs(std::monostate{}, std::monostate{}), (std::vector<std::uint64_t>{last + 1}))
      << "the count goes on";
  EXPECT_TRUE(d.call("ai_stats_reset", {})->is_null());
}

TEST(DiagnosticsCommands, SiteQuestions) {
  Diagnostics nothing;  // no database file, no lists: nothing decides
  EXPECT_TRUE(nothing.call("sites_check", {std::string("https://unknown.example/")})->is_null());
  vantle::VantleConfig c;
  c.sites.block_domains = {"blocked.example"};
  Diagnostics d(c);
  EXPECT_EQ(d.call("sites_check", {std::string("https://unknown.example/")})->find("basis")->as_string(),
            "unknown");
  const Value blocked = *d.call("sites_check", {std::string("https://www.blocked.example/x")});
  EXPECT_EQ(blocked.find("basis")->as_string(), "blocklist");
  const Value status = *d.call("sites_status", {});
  EXPECT_EQ(status.find("path")->as_string(), d.dir.file("selk-domains.sdb"));
  EXPECT_FALSE(status.find("loaded")->as_bool());
  Diagnostics closed(std::nullopt);
  EXPECT_EQ(closed.call("sites_status", {}).error().message(), "the Vantle is not open yet");
}

}  // namespace
}  // namespace selk::app
