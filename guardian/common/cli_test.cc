#include "guardian/common/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/files.h"
#include "base/os/file_ops.h"
#include "base/testing/temp_dir.h"
#include "guardian/testing/fake_console_system.h"

namespace selk::guardian {
namespace {

using Words = std::vector<std::string>;
using Options = std::map<std::string, std::string>;

struct ParseCase {
  const char* name;
  Words words;
  Words positionals;
  Words flags;
  Options options;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, SplitsWordsIntoPositionalsFlagsAndOptions) {
  const ParseCase& c = GetParam();
  CliArgs args = parse_cli_args("run", c.words);
  EXPECT_EQ(args.command, "run");
  EXPECT_EQ(args.positionals, c.positionals);
  EXPECT_EQ(args.flags, c.flags);
  EXPECT_EQ(args.options, c.options);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ParseTest,
    ::testing::Values(
        ParseCase{
            "ValueOptionTakesTheNextWordWhateverItIs", {"--root", "--dev"}, {}, {}, {{"--root", "--dev"}}},
        ParseCase{"ValueOptionAsLastWordIsDropped", {"--dev", "--text"}, {}, {"--dev"}, {}},
        ParseCase{"EqualsFormWithEmptyValue", {"--text="}, {}, {}, {{"--text", ""}}},
        ParseCase{"OnlyTheFirstEqualsSeparates", {"--text=a=b"}, {}, {}, {{"--text", "a=b"}}},
        ParseCase{"EqualsFormOfNoValueOptionIsAFlag", {"--dev=1"}, {}, {"--dev=1"}, {}},
        ParseCase{"TwoDashesAloneAreAFlag", {"--"}, {}, {"--"}, {}},
        ParseCase{"SingleDashAndEmptyWordsArePositionals",
                  {"-x", "", "plan", "-"},
                  {"-x", "", "plan", "-"},
                  {},
                  {}},
        ParseCase{"FlagsKeepOrderAndDuplicates", {"--b", "--a", "--b"}, {}, {"--b", "--a", "--b"}, {}},
        ParseCase{"ALaterValueReplacesAnEarlierOne", {"--root", "a", "--root=b"}, {}, {}, {{"--root", "b"}}},
        ParseCase{"AllEightValueOptions",
                  {"--root", "r", "--text", "t", "--dns-port", "1", "--ticket", "k", "--facts", "f", "--user",
                   "u", "--session", "s", "--pidfile", "p"},
                  {},
                  {},
                  {{"--root", "r"},
                   {"--text", "t"},
                   {"--dns-port", "1"},
                   {"--ticket", "k"},
                   {"--facts", "f"},
                   {"--user", "u"},
                   {"--session", "s"},
                   {"--pidfile", "p"}}},
        ParseCase{"OptionWordsAreCaseSensitive", {"--Root", "x"}, {"x"}, {"--Root"}, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(CliArgsTest, ValueHasFlagAndOptionValue) {
  CliArgs args = parse_cli_args("run", {"--dev", "--root", "/tmp/g"});
  EXPECT_EQ(args.value("--root"), "/tmp/g");
  EXPECT_EQ(args.value("--text"), std::nullopt);
  EXPECT_TRUE(args.has_flag("--dev"));
  EXPECT_FALSE(args.has_flag("--Dev"));
  EXPECT_EQ(option_value(args.options), "/tmp/g");
  EXPECT_EQ(option_value({}), "");
}

struct SplitCase {
  const char* line;
  Words words;
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << quoted_literal(c.line); }
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, FollowsTheWindowsRuntimeRules) {
  EXPECT_EQ(split_command_line(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, SplitTest,
    ::testing::Values(SplitCase{"", {""}}, SplitCase{"prog", {"prog"}},
                      SplitCase{"\"C:\\Program Files\\g.exe\" run", {"C:\\Program Files\\g.exe", "run"}},
                      // The program path keeps its backslashes before a quote.
                      SplitCase{"C:\\a\\\"b c\" x", {"C:\\a\\b c", "x"}},
                      SplitCase{"p  a\t\tb   ", {"p", "a", "b"}}, SplitCase{"p \"a b\" c", {"p", "a b", "c"}},
                      SplitCase{"p \"\"", {"p", ""}}, SplitCase{"p \"a\"\"b\"", {"p", "a\"b"}},
                      SplitCase{"p a\\\\\"b c\"", {"p", "a\\b c"}}, SplitCase{"p a\\\"b", {"p", "a\"b"}},
                      SplitCase{"p a\\\\\\\"b", {"p", "a\\\"b"}},
                      SplitCase{"p a\\b\\\\c", {"p", "a\\b\\\\c"}},
                      SplitCase{"p --text=\"two words\"", {"p", "--text=two words"}},
                      SplitCase{"p \"unterminated", {"p", "unterminated"}}));

TEST(CliTest, QuotedLiteralEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoted_literal("help"), "\"help\"");
  EXPECT_EQ(quoted_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted_literal(std::string("\t\r\n\0\x1b\x7f", 6)), "\"\\t\\r\\n\\0\\u{1b}\\u{7f}\"");
  EXPECT_EQ(quoted_literal("f\xc3\xbcr 'x'"), "\"f\xc3\xbcr 'x'\"");
}

TEST(CliTest, PortsAreDecimalUpTo65535WithAnOptionalPlus) {
  EXPECT_EQ(parse_port("0"), 0);
  EXPECT_EQ(parse_port("5353"), 5353);
  EXPECT_EQ(parse_port("+53"), 53);
  EXPECT_EQ(parse_port("65535"), 65535);
  EXPECT_EQ(parse_port("00053"), 53);
  for (const char* bad :
       {"", "+", "-1", "70000", "65536", "99999999999999999999", "53 ", " 53", "0x35", "++1", "5e2"}) {
    EXPECT_EQ(parse_port(bad), std::nullopt) << bad;
  }
}

struct DispatchCase {
  const char* name;
  std::string command;
  Words words;
  int32_t exit_code;
  std::string out;
  std::string err;
  friend void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, AnswersWithTheTextAndExitCode) {
  const DispatchCase& c = GetParam();
  std::ostringstream out, err;
  testing::FakeConsoleSystem system;
  EXPECT_EQ(dispatch_command(c.command, c.words, {out, err}, system), c.exit_code);
  EXPECT_EQ(out.str(), c.out);
  EXPECT_EQ(err.str(), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, DispatchTest,
    ::testing::Values(
        DispatchCase{"Version", "version", {}, 0, "selk-guardian 1.0.1\n", ""},
        DispatchCase{"DashDashVersion", "--version", {"--ignored"}, 0, "selk-guardian 1.0.1\n", ""},
        DispatchCase{"OtherCapitalsAreUnknown",
                     "Version",
                     {},
                     1,
                     "",
                     "selk-guardian: unknown command \"Version\"; see docs/GUARDIAN.md\n"},
        DispatchCase{"HelpIsUnknown",
                     "--help",
                     {},
                     1,
                     "",
                     "selk-guardian: unknown command \"--help\"; see docs/GUARDIAN.md\n"},
        DispatchCase{"TheCommandWordIsNeverAnOption",
                     "--root",
                     {"/tmp/x"},
                     1,
                     "",
                     "selk-guardian: unknown command \"--root\"; see docs/GUARDIAN.md\n"},
        DispatchCase{"UnknownWordIsQuoted",
                     "a\"b\n",
                     {},
                     1,
                     "",
                     "selk-guardian: unknown command \"a\\\"b\\n\"; see docs/GUARDIAN.md\n"},
        DispatchCase{
            "RunWithoutDev",
            "run",
            {"--root", "/nonexistent/x"},
            1,
            "",
            "selk-guardian: the guardian runs as the SelkGuardian service; to try it from a console use "
            "`run --dev --root DIR`\n"},
        DispatchCase{
            "RunWithRootSwallowingDev",
            "run",
            {"--root", "--dev"},
            1,
            "",
            "selk-guardian: the guardian runs as the SelkGuardian service; to try it from a console use "
            "`run --dev --root DIR`\n"},
        DispatchCase{"RunWithoutRoot",
                     "run",
                     {"--dev"},
                     1,
                     "",
                     "selk-guardian: --dev needs --root DIR (a dev run never touches the real system)\n"},
        DispatchCase{"RunWithEmptyRoot",
                     "run",
                     {"--dev", "--root="},
                     1,
                     "",
                     "selk-guardian: --dev needs --root DIR (a dev run never touches the real system)\n"},
        DispatchCase{"RunWithPortTooLarge",
                     "run",
                     {"--dev", "--root", "/nonexistent/x", "--dns-port", "70000"},
                     1,
                     "",
                     "selk-guardian: bad --dns-port 70000\n"},
        DispatchCase{"RunWithNegativePort",
                     "run",
                     {"--dev", "--root", "/nonexistent/x", "--dns-port=-1"},
                     1,
                     "",
                     "selk-guardian: bad --dns-port -1\n"},
        DispatchCase{"BadPortEvenWithNoDns",
                     "run",
                     {"--dev", "--no-dns", "--root", "/nonexistent/x", "--dns-port", "x"},
                     1,
                     "",
                     "selk-guardian: bad --dns-port x\n"},
        DispatchCase{"PrepareUpgradeWithoutAService",
                     "prepare-upgrade",
                     {"--restart"},
                     0,
                     "no guardian installed: nothing to prepare\n",
                     ""}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

TEST(CliTest, ServiceFromAConsoleIsRefused) {
  std::ostringstream out, err;
  testing::FakeConsoleSystem system;
  EXPECT_EQ(dispatch_command("service", {}, CommandStreams{out, err}, system), 1);
  const std::string text = err.str();
  const std::string head = "selk-guardian: not started by the service manager (";
  const std::string tail = "); to try the guardian from a console use `run --dev --root DIR`\n";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  ASSERT_GE(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(out.str(), "");
}

TEST(CliTest, RefusedRunLeavesNothingOnDisk) {
  base::testing::TempDir dir;
  const std::string root = dir.file("root");
  std::ostringstream out, err;
  testing::FakeConsoleSystem system;
  EXPECT_EQ(dispatch_command("run", {"--dev", "--root", root, "--dns-port", "65536"}, {out, err}, system), 1);
  EXPECT_EQ(dispatch_command("run", {"--root", root}, {out, err}, system), 1);
  EXPECT_FALSE(base::path_exists(root));
}

}  // namespace
}  // namespace selk::guardian
