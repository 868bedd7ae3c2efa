#include "engine/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/serialization.h"

namespace selk::engine {
namespace {}  // namespace

void PrintTo(const ChainProblem& p, std::ostream* os) {
  *os << "{index " << p.index << ", seq " << p.seq << ", kind " << static_cast<int>(p.kind) << "}";
}

namespace {

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

constexpr char kVector0Canonical[] =
    R"({"episode_id":"ep-1","kind":"verdict","rung":2,"verdict":{"action":"cover","ai_invoked":false,)"
    R"("ai_tier":0,"override":{"cost":38.0,"overridden_at":1700000000999},"reason":"Line\nCafé",)"
    R"("signals_used":["pact:r0"],"timestamp":1700000000123,"verdict_id":"v-3"}})";
constexpr char kVector0Hash[] = "3fe919ce299ed325593fe201d1dd651cfd4165f9450fee51958a4e1b70100099";
constexpr char kVector1Hash[] = "7db6b0cd168edefc812b5b1f121ad9a8500342c7ed94723e2007c65359b026be";

Verdict vector_verdict() {
  Verdict v;
  v.verdict_id = "v-3";
  v.timestamp = 1700000000123;
  v.action = JudgeAction::kCover;
  v.reason = "Line\nCaf\u00e9";
  v.signals_used = {"pact:r0"};
  v.override = Override{1700000000999, 38.0};
  return v;
}

Episode vector_episode() {
  Episode e;
  e.episode_id = "ep-1";
  e.start_time = 1000;
  e.end_time = 13000;
  e.duration_ms = 12000;
  e.rung = 2;
  return e;
}

LedgerPayload verdict_payload(const Verdict& v, std::string episode_id, uint8_t rung) {
  return VerdictPayload{verdict_to_value(v), std::move(episode_id), rung};
}

// A ledger of `n` entries alternating verdicts and episodes, every reason distinct.
Ledger sample_ledger(int n) {
  Ledger ledger;
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      Verdict v = vector_verdict();
      v.verdict_id = "v-" + std::to_string(i);
      v.reason = "Reason " + std::to_string(i);
      ledger.append(verdict_payload(v, "ep-" + std::to_string(i / 2), static_cast<uint8_t>(i % 4)));
    } else {
      Episode e = vector_episode();
      e.episode_id = "ep-" + std::to_string(i / 2);
      ledger.append(EpisodePayload{episode_to_value(e)});
    }
  }
  return ledger;
}

TEST(CanonicalJsonTest, Numbers) {
  struct Case {
    json::Value value;
    const char* text;
  };
  const Case cases[] = {
      {json::Value(38.0), "38.0"},
      {json::Value(2.0), "2.0"},
      {json::Value(1000000.0), "1000000.0"},
      {json::Value(12.34), "12.34"},
      {json::Value(1e16), "1e16"},
      {json::Value(9999999999999998.0), "9999999999999998.0"},
      {json::Value(1.5e-7), "1.5e-7"},
      {json::Value(0.00012), "0.00012"},
      {json::Value(0.0001), "0.0001"},
      {json::Value(1e-5), "0.00001"},
      {json::Value(1e-6), "1e-6"},
      {json::Value(1.25e20), "1.25e20"},
      {json::Value(0.0), "0.0"},
      {json::Value(-0.0), "-0.0"},
      {json::Value(-2.5), "-2.5"},
      {json::Value(std::nan("")), "null"},
      {json::Value(std::numeric_limits<double>::infinity()), "null"},
      {json::Value(uint64_t{18446744073709551615u}), "18446744073709551615"},
      {json::Value(int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      {json::Value(0), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical_json(c.value), c.text) << c.text;
}

TEST(CanonicalJsonTest, StringsAndKeyOrder) {
  json::Value v = json::Value::object();
  v["b"] = "quote \" back \\ slash / tab \t cr \r lf \n ff \f bs \b unit \x1f del \x7f \u00e9\u4e2d";
  v["a"] = json::Array{json::Value(3), json::Value(1), json::Value(nullptr), json::Value(true)};
  v["ab"] = json::Value::object();
  v["B"] = false;
  v["\u00e9"] = 1;
  EXPECT_EQ(
      canonical_json(v),
      "{\"B\":false,\"a\":[3,1,null,true],\"ab\":{},\"b\":\"quote \\\" back \\\\ slash / tab \\t cr \\r "
      "lf \\n ff \\f bs \\b unit \\u001f del \x7f \u00e9\u4e2d\",\"\u00e9\":1}");
  EXPECT_EQ(sort_value(v), v);
}

TEST(EntryHashTest, KnownVectors) {
  LedgerPayload first = verdict_payload(vector_verdict(), "ep-1", 2);
  EXPECT_EQ(canonical_payload_json(first), kVector0Canonical);
  EXPECT_EQ(compute_entry_hash(0, kGenesisHash, first), kVector0Hash);
  EXPECT_EQ(compute_entry_hash(1, kVector0Hash, EpisodePayload{episode_to_value(vector_episode())}),
            kVector1Hash);
}

TEST(EntryHashTest, DirectCanonicalFormEqualsTheSortedValue) {
  Verdict bare;
  Verdict odd = vector_verdict();
  odd.note = "n\u0001";
  odd.override->cost = std::nan("");
  odd.signals_used = {};
  Episode open = vector_episode();
  open.end_time.reset();
  open.app = "firefox";
  open.verdict = odd;
  open.duration_ms = -5;
  const LedgerPayload payloads[] = {
      verdict_payload(bare, "", 0),
      verdict_payload(odd, "override", 255),
      EpisodePayload{episode_to_value(open)},
      EpisodePayload{json::Value()},
      VerdictPayload{json::Value("not a record"), "x", 1},
  };
  for (const LedgerPayload& p : payloads) {
    EXPECT_EQ(canonical_payload_json(p), canonical_json(ledger_payload_to_value(p)));
  }
}

TEST(EntryHashTest, DependsOnValuesNotOnMemberOrder) {
  auto hash_of = [](std::string_view verdict_text) {
    return compute_entry_hash(4, kVector0Hash, VerdictPayload{parsed(verdict_text), "ep-1", 1});
  };
  const std::string base = hash_of(R"({"a":1,"b":[1,2],"c":"x"})");
  EXPECT_EQ(hash_of(R"({"c":"x","b":[1,2],"a":1})"), base);
  EXPECT_NE(hash_of(R"({"a":2,"b":[1,2],"c":"x"})"), base);
  EXPECT_NE(hash_of(R"({"a":1,"b":[2,1],"c":"x"})"), base);
  EXPECT_NE(hash_of(R"({"a":1,"b":[1,2],"d":"x"})"), base);
  EXPECT_NE(hash_of(R"({"a":1.0,"b":[1,2],"c":"x"})"), base);
  EXPECT_NE(
      compute_entry_hash(5, kVector0Hash, VerdictPayload{parsed(R"({"a":1,"b":[1,2],"c":"x"})"), "ep-1", 1}),
      base);
  EXPECT_NE(
      compute_entry_hash(4, kVector1Hash, VerdictPayload{parsed(R"({"a":1,"b":[1,2],"c":"x"})"), "ep-1", 1}),
      base);
}

TEST(LedgerTest, AppendChainsTheEntries) {
  Ledger ledger;
  ledger.append(verdict_payload(vector_verdict(), "ep-1", 2));
  const LedgerEntry first = ledger.back();
  EXPECT_EQ(first.seq, 0u);
  EXPECT_EQ(first.prev_hash, std::string(64, '0'));
  EXPECT_EQ(first.hash, kVector0Hash);
  ledger.append(EpisodePayload{episode_to_value(vector_episode())});
  const LedgerEntry second = ledger.back();
  EXPECT_EQ(second.seq, 1u);
  EXPECT_EQ(second.prev_hash, kVector0Hash);
  EXPECT_EQ(second.hash, kVector1Hash);
  EXPECT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger.verify(), ChainVerification{});
}

// Entries are kept packed; what comes back must be what went in, byte for byte in every form,
// whatever the payload holds: the packed texts themselves inside strings, escaped control
// characters, a payload larger than a block, numbers of every kind, a record inside a record.
TEST(LedgerTest, PackedEntriesComeBackAsAppended) {
  Verdict tricky = vector_verdict();
  tricky.reason = R"(said "action": and ","kind":"verdict","rung": and "ep-, "v-, null, true, false)";
  tricky.note = std::string("line\nbreak \x01\x1F tab\t \xE2\x80\x94 \\ end");
  Verdict huge = vector_verdict();
  huge.reason = std::string(300'000, 'r');
  Episode open = vector_episode();
  open.end_time.reset();
  open.app.reset();
  open.title = "Caf\xC3\xA9 \xF0\x9F\x98\x80 \"quoted\"";
  const std::vector<LedgerPayload> payloads = {
      verdict_payload(tricky, "ep-\"1\"", 3),
      verdict_payload(huge, "ep-2", 0),
      EpisodePayload{episode_to_value(open)},
      VerdictPayload{
          parsed(R"({"kind":"episode","n":[-5,0,18446744073709551615,0.1,1e300,-0.0],"o":{"verdict":{}}})"),
          "", 255},
      EpisodePayload{episode_to_value(vector_episode())},
  };
  Ledger ledger;
  for (const LedgerPayload& p : payloads) ledger.append(p);
  ASSERT_EQ(ledger.size(), payloads.size());
  std::string prev(kGenesisHash);
  for (size_t i = 0; i < payloads.size(); ++i) {
    const LedgerEntry e = ledger.entry(i);
    EXPECT_EQ(e.seq, i);
    EXPECT_EQ(e.prev_hash, prev);
    EXPECT_EQ(e.payload, payloads[i]) << i;
    EXPECT_EQ(e.hash, compute_entry_hash(i, prev, payloads[i])) << i;
    prev = e.hash;
  }
  EXPECT_EQ(ledger.verify(), ChainVerification{});
  auto read = read_jsonl(ledger.export_jsonl());
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, ledger.entries());
  EXPECT_TRUE(verify_chain(*read).valid);
}

TEST(LedgerTest, EmptyLedger) {
  Ledger ledger;
  EXPECT_EQ(ledger.verify(), (ChainVerification{true, {}}));
  EXPECT_EQ(ledger.export_jsonl(), "");
  auto read = read_jsonl("");
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->empty());
}

TEST(LedgerTest, ExportOfThreeEntries) {
  Ledger ledger = sample_ledger(3);
  std::string text = ledger.export_jsonl();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.back(), '\n');
  size_t start = 0;
  for (size_t i = 0; i < 3; ++i) {
    size_t end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, end - start);
    json::Value v = parsed(line);
    EXPECT_EQ(*v.find("seq"), json::Value(i));
    start = end + 1;
  }
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_EQ(first,
            std::string(R"({"seq":0,"prev_hash":")") + std::string(64, '0') + R"(","hash":")" +
                ledger.entries()[0].hash +
                R"(","payload":{"kind":"verdict","verdict":{"action":"cover","ai_invoked":false,)"
                R"("ai_tier":0,"override":{"cost":38.0,"overridden_at":1700000000999},"reason":"Reason 0",)"
                R"("signals_used":["pact:r0"],"timestamp":1700000000123,"verdict_id":"v-0"},)"
                R"("episode_id":"ep-0","rung":0}})");
}

TEST(LedgerTest, ExportReadsBackAndVerifies) {
  Ledger ledger = sample_ledger(7);
  auto read = read_jsonl(ledger.export_jsonl());
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, ledger.entries());
  EXPECT_TRUE(verify_chain(*read).valid);
}

// Damage done to an exported file, as lines (the last without a line feed), and what verification
// of the file read back reports.
TEST(LedgerTest, TamperedExports) {
  using Lines = std::vector<std::string>;
  auto replace = [](std::string& line, const std::string& from, const std::string& to) {
    size_t at = line.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    line.replace(at, from.size(), to);
  };
  const Ledger ledger = sample_ledger(5);
  const auto& e = ledger.entries();
  struct Case {
    const char* name;
    std::function<void(Lines&)> damage;
    std::vector<ChainProblem> problems;
  };
  const std::vector<Case> cases = {
      {"payload changed",
       [&](Lines& l) { replace(l[2], "Reason 2", "Reason 9"); },
       {{2, 2, ChainProblemKind::kHashMismatch}}},
      {"episode changed",
       [&](Lines& l) { replace(l[1], "\"rung\":2", "\"rung\":1"); },
       {{1, 1, ChainProblemKind::kHashMismatch}}},
      {"hash changed",
       [&](Lines& l) { replace(l[1], e[1].hash, std::string(64, 'a')); },
       {{1, 1, ChainProblemKind::kHashMismatch}, {2, 2, ChainProblemKind::kLinkBreak}}},
      {"last hash changed",
       [&](Lines& l) { replace(l[4], e[4].hash, std::string(64, 'a')); },
       {{4, 4, ChainProblemKind::kHashMismatch}}},
      {"entry removed",
       [&](Lines& l) { l.erase(l.begin() + 2); },
       {{2, 3, ChainProblemKind::kSequenceBreak}, {2, 3, ChainProblemKind::kLinkBreak}}},
      {"first entry removed",
       [&](Lines& l) { l.erase(l.begin()); },
       {{0, 1, ChainProblemKind::kSequenceBreak}, {0, 1, ChainProblemKind::kLinkBreak}}},
      {"entries swapped",
       [&](Lines& l) { std::swap(l[1], l[2]); },
       {{1, 2, ChainProblemKind::kSequenceBreak},
        {1, 2, ChainProblemKind::kLinkBreak},
        {2, 1, ChainProblemKind::kSequenceBreak},
        {2, 1, ChainProblemKind::kLinkBreak},
        {3, 3, ChainProblemKind::kSequenceBreak},
        {3, 3, ChainProblemKind::kLinkBreak}}},
      {"seq changed",
       [&](Lines& l) { replace(l[3], "{\"seq\":3,", "{\"seq\":7,"); },
       {{3, 7, ChainProblemKind::kSequenceBreak},
        {3, 7, ChainProblemKind::kHashMismatch},
        {4, 4, ChainProblemKind::kSequenceBreak}}},
      {"first prev_hash changed",
       [&](Lines& l) { replace(l[0], std::string(64, '0'), std::string(63, '0') + "1"); },
       {{0, 0, ChainProblemKind::kLinkBreak}, {0, 0, ChainProblemKind::kHashMismatch}}},
      {"entry duplicated",
       [&](Lines& l) { l.insert(l.begin() + 3, l[2]); },
       {{3, 2, ChainProblemKind::kSequenceBreak}, {3, 2, ChainProblemKind::kLinkBreak}}},
      {"upper-case hash",
       [&](Lines& l) {
         std::string upper = e[0].hash;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         replace(l[0], e[0].hash, upper);
       },
       {{0, 0, ChainProblemKind::kHashMismatch}, {1, 1, ChainProblemKind::kLinkBreak}}},
  };
  const std::string text = ledger.export_jsonl();
  for (const Case& c : cases) {
    Lines lines;
    size_t start = 0;
    while (true) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    c.damage(lines);
    std::string damaged;
    for (size_t i = 0; i < lines.size(); ++i) damaged += (i ? "\n" : "") + lines[i];
    auto read = read_jsonl(damaged);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().message();
    ChainVerification v = verify_chain(*read);
    EXPECT_FALSE(v.valid) << c.name;
    EXPECT_EQ(v.problems, c.problems) << c.name;
  }
}

// No change of any one byte of an export passes: it fails to read, or it reads and does not verify.
TEST(LedgerTest, EveryOneByteChangeIsCaught) {
  const std::string text = sample_ledger(3).export_jsonl();
  for (size_t i = 0; i < text.size(); ++i) {
    for (char replacement : {static_cast<char>(text[i] ^ 0x01), static_cast<char>(text[i] ^ 0x20), 'e'}) {
      if (replacement == text[i]) continue;
      std::string damaged = text;
      damaged[i] = replacement;
      auto read = read_jsonl(damaged);
      if (read.ok()) {
        EXPECT_FALSE(verify_chain(*read).valid) << "byte " << i << " as " << replacement;
      }
    }
  }
}

TEST(LedgerTest, ReadErrors) {
  const std::string line0 = sample_ledger(1).export_jsonl();
  std::string reordered = line0;
  {
    // The same entry with a member of the payload written earlier than the writer puts it.
    json::Value v = parsed(line0);
    reordered = json::to_compact_text(v);
  }
  std::string respelt = line0;
  respelt.replace(respelt.find("38.0"), 4, "38e0");
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {line0 + "\n", "ledger line 2: EOF while parsing a value at line 1 column 1"},
      {line0 + "\n\n" + line0, "ledger line 2: EOF while parsing a value at line 1 column 1"},
      {"{\"seq\":0}", "ledger line 1: missing field `prev_hash`"},
      {"[1,2]", "ledger line 1: invalid type: integer `2`, expected a string"},
      {"{\"seq\":-1,\"prev_hash\":\"\",\"hash\":\"\",\"payload\":{\"kind\":\"episode\",\"episode\":null}}",
       "ledger line 1: invalid value: integer `-1`, expected u64"},
      {"{\"seq\":0,\"prev_hash\":\"\",\"hash\":\"\",\"payload\":{\"kind\":\"note\"}}",
       "ledger line 1: unknown variant `note`, expected `verdict` or `episode`"},
      {reordered, "ledger line 1: not in the ledger's export form"},
      {respelt, "ledger line 1: not in the ledger's export form"},
      {line0 + " ", "ledger line 1: not in the ledger's export form"},
      {line0.substr(0, line0.size() - 1) + ",\"extra\":1}", "ledger line 1: not in the ledger's export form"},
      {std::string(200, '['), "ledger line 1: recursion limit exceeded at line 1 column 128"},
  };
  for (const Case& c : cases) {
    auto read = read_jsonl(c.text);
    ASSERT_FALSE(read.ok()) << c.message;
    EXPECT_EQ(read.error().message(), c.message);
  }
}

TEST(LedgerTest, VerifyChainOfEntriesChangedInMemory) {
  Ledger ledger = sample_ledger(4);
  std::vector<LedgerEntry> entries = ledger.entries();
  std::get<EpisodePayload>(entries[1].payload).episode["frozen"] = true;
  entries[3].prev_hash = entries[1].hash;
  ChainVerification v = verify_chain(entries);
  EXPECT_EQ(v.problems, (std::vector<ChainProblem>{{1, 1, ChainProblemKind::kHashMismatch},
                                                   {3, 3, ChainProblemKind::kLinkBreak},
                                                   {3, 3, ChainProblemKind::kHashMismatch}}));
}

}  // namespace
}  // namespace selk::engine
