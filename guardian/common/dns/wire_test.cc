#include "guardian/common/dns/wire.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace selk::guardian::dns {
namespace {

// Builds messages byte by byte for the cases below.
struct Msg {
  Bytes b;
  Msg& header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns, uint16_t ar) {
    for (uint16_t v : {id, flags, qd, an, ns, ar}) u16(v);
    return *this;
  }
  Msg& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Msg& u16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Msg& u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v)); }
  Msg& raw(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
  Msg& label(const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Msg& name(const std::string& dotted) {
    encode_dns_name(dotted, b);
    return *this;
  }
  // A question for `dotted`, type A, class IN.
  Msg& question(const std::string& dotted) { return name(dotted).u16(kTypeA).u16(1); }
  // An OPT record with the given payload size.
  Msg& opt(uint16_t payload) { return u8(0).u16(kTypeOpt).u16(payload).u32(0).u16(0); }
};

std::string error_of(const base::Result<DnsQuery>& r) { return r.ok() ? "ok" : r.error().message(); }

TEST(ParseDnsQueryTest, ReadsAPlainQuery) {
  Msg m;
  m.header(0xBEEF, 0x0120, 1, 0, 0, 0).name("WWW.Example.COM").u16(kTypeAaaa).u16(3);
  auto q = parse_dns_query(m.b);
  ASSERT_TRUE(q.ok()) << q.error().message();
  EXPECT_EQ(q->name, "www.example.com");
  EXPECT_EQ(q->id, 0xBEEF);
  EXPECT_EQ(q->flags, 0x0120);
  EXPECT_EQ(q->qtype, kTypeAaaa);
  EXPECT_EQ(q->qclass, 3);
  EXPECT_EQ(q->question_end, m.b.size());
  EXPECT_EQ(q->udp_limit, 512u);
}

TEST(ParseDnsQueryTest, RefusesMalformedQueries) {
  struct Case {
    const char* what;
    Bytes message;
    const char* error;
  };
  std::string l63(63, 'a');
  // Labels of 63, 63, 63 and 62 bytes with their length bytes total 255; one more byte is 256.
  Msg full255;
  full255.header(1, 0, 1, 0, 0, 0)
      .label(l63)
      .label(l63)
      .label(l63)
      .label(std::string(62, 'b'))
      .u8(0)
      .u16(1)
      .u16(1);
  Msg over255;
  over255.header(1, 0, 1, 0, 0, 0).label(l63).label(l63).label(l63).label(l63).u8(0).u16(1).u16(1);
  Case cases[] = {
      {"11 bytes", Bytes(11, 0), "shorter than a header"},
      {"header only", Msg().header(1, 0, 1, 0, 0, 0).b, "name runs off the end"},
      {"QR set", Msg().header(1, 0x8000, 1, 0, 0, 0).question("a.b").b, "not a query"},
      {"no question", Msg().header(1, 0, 0, 0, 0, 0).question("a.b").b, "one question expected"},
      {"two questions", Msg().header(1, 0, 2, 0, 0, 0).question("a.b").question("c.d").b,
       "one question expected"},
      {"name of 255", full255.b, "ok"},
      {"name of 256", over255.b, "name too long"},
      {"pointer to itself", Msg().header(1, 0, 1, 0, 0, 0).raw({0xC0, 12}).u16(1).u16(1).b,
       "bad compression pointer"},
      {"pointer past the end", Msg().header(1, 0, 1, 0, 0, 0).raw({0xC0, 200}).u16(1).u16(1).b,
       "bad compression pointer"},
      {"half a pointer", Msg().header(1, 0, 1, 0, 0, 0).raw({0xC0}).b, "short message"},
      {"label type 01", Msg().header(1, 0, 1, 0, 0, 0).raw({0x40, 'a', 0}).u16(1).u16(1).b,
       "unsupported label type"},
      {"label type 10", Msg().header(1, 0, 1, 0, 0, 0).raw({0xBF, 'a', 0}).u16(1).u16(1).b,
       "unsupported label type"},
      {"label past the end", Msg().header(1, 0, 1, 0, 0, 0).raw({5, 'a', 'b'}).b, "label runs off the end"},
      {"no type and class", Msg().header(1, 0, 1, 0, 0, 0).name("a.b").u16(1).b, "short message"},
      {"additional cut after its name", Msg().header(1, 0, 1, 0, 0, 1).question("a.b").u8(0).u8(0).b,
       "short message"},
      {"OPT class cut off", Msg().header(1, 0, 1, 0, 0, 1).question("a.b").u8(0).u16(kTypeOpt).b,
       "short message"},
      {"OPT without TTL", Msg().header(1, 0, 1, 0, 0, 1).question("a.b").u8(0).u16(kTypeOpt).u16(1232).b,
       "short message"},
      {"OPT data past the end",
       Msg().header(1, 0, 1, 0, 0, 1).question("a.b").u8(0).u16(kTypeOpt).u16(1232).u32(0).u16(4).u8(1).b,
       "record runs off the end"},
      {"answer record past the end",
       Msg().header(1, 0, 1, 1, 0, 1).question("a.b").u8(0).u16(1).u16(1).u32(0).u16(4).b,
       "record runs off the end"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_dns_query(c.message)), c.error) << c.what;
}

TEST(ParseDnsQueryTest, PointerLoopIsFollowedThirtyTwoTimes) {
  // Two pointers pointing at each other: the 33rd jump is refused, not a hang.
  Msg m;
  m.header(1, 0, 1, 0, 0, 0).raw({0xC0, 14, 0xC0, 12});
  auto name = decode_dns_name(m.b, 12);
  ASSERT_FALSE(name.ok());
  EXPECT_EQ(name.error().message(), "bad compression pointer");
}

TEST(ParseDnsQueryTest, EdnsPayloadSizeBecomesTheUdpLimit) {
  struct Case {
    uint16_t payload;
    size_t limit;
  } cases[] = {{0, 512}, {512, 512}, {1232, 1232}, {4096, 4096}, {65535, 4096}};
  for (const auto& c : cases) {
    auto q = parse_dns_query(Msg().header(1, 0x0100, 1, 0, 0, 1).question("a.b").opt(c.payload).b);
    ASSERT_TRUE(q.ok()) << q.error().message();
    EXPECT_EQ(q->udp_limit, c.limit) << c.payload;
  }
  // An additional record that is no OPT leaves 512; a later OPT overrides an earlier one.
  Msg other;
  other.header(1, 0, 1, 0, 0, 1).question("a.b").u8(0).u16(kTypeA).u16(1).u32(60).u16(4).raw({1, 2, 3, 4});
  EXPECT_EQ(parse_dns_query(other.b)->udp_limit, 512u);
  EXPECT_EQ(parse_dns_query(Msg().header(1, 0, 1, 0, 0, 2).question("a.b").opt(4000).opt(1400).b)->udp_limit,
            1400u);
}

TEST(ParseDnsQueryTest, SkipsAnswerAndAuthorityRecordsBeforeTheOpt) {
  Msg m;
  m.header(1, 0, 1, 1, 1, 1).question("a.b");
  m.raw({0xC0, 12}).u16(kTypeA).u16(1).u32(60).u16(4).raw({1, 2, 3, 4});
  m.raw({0xC0, 12}).u16(kTypeNs).u16(1).u32(60).u16(2).raw({0xC0, 12});
  m.opt(1232);
  auto q = parse_dns_query(m.b);
  ASSERT_TRUE(q.ok()) << q.error().message();
  EXPECT_EQ(q->udp_limit, 1232u);
}

TEST(DecodeDnsNameTest, BytesBecomeTextAndTheEndFollowsTheFirstPointer) {
  Msg m;
  m.header(1, 0, 1, 0, 0, 0).raw({3, 'E', '.', 'x', 2, 0xE9, 0xFF, 0});  // offset 12
  m.raw({1, 'w', 0xC0, 12});                                             // offset 20
  auto first = decode_dns_name(m.b, 12);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->name, "e.x.\u00e9\u00ff");
  EXPECT_EQ(first->end, 20u);
  auto second = decode_dns_name(m.b, 20);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->name, "w.e.x.\u00e9\u00ff");
  EXPECT_EQ(second->end, 24u);
  auto root = decode_dns_name(Msg().u8(0).b, 0);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->name, "");
  EXPECT_EQ(root->end, 1u);
}

TEST(EncodeDnsNameTest, SkipsEmptyPiecesAndCutsLongLabels) {
  Bytes out;
  encode_dns_name(".a..bc.", out);
  EXPECT_EQ(out, (Bytes{1, 'a', 2, 'b', 'c', 0}));
  out.clear();
  encode_dns_name(std::string(70, 'x') + ".y", out);
  ASSERT_EQ(out.size(), 1u + 63 + 2 + 1);
  EXPECT_EQ(out[0], 63);
  EXPECT_EQ(out[64], 1);
  out.clear();
  encode_dns_name("", out);
  EXPECT_EQ(out, Bytes{0});
}

TEST(BuildDnsReplyTest, HeaderFlagsAndQuestionAsSent) {
  Msg m;
  m.header(0x1234, 0x0100 | 0x0400 | 0x0200 | 0x0030, 1, 0, 0, 1).question("Mixed.Case").opt(1232);
  auto q = parse_dns_query(m.b);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(q->name, "mixed.case");
  Bytes reply = build_dns_reply(m.b, *q, kRcodeNxDomain);
  // RD kept, QR and RA set, AA, TC, Z, AD and CD cleared: 0x8183.
  Bytes expected = Msg().header(0x1234, 0x8183, 1, 0, 0, 0).question("Mixed.Case").b;
  EXPECT_EQ(reply, expected);
  // The opcode survives; the answer count is the writer's, whatever was added.
  Msg status;
  status.header(7, 0x1000, 1, 0, 0, 0).question("a");
  DnsReplyWriter writer(status.b, *parse_dns_query(status.b), kRcodeNoError);
  const uint8_t address[] = {192, 0, 2, 1};
  ASSERT_TRUE(writer.add_question_record(kTypeA, 60, address));
  ASSERT_TRUE(writer.add_record(DnsRecord{"b.example", kTypeA, 1, 0x01020304, Bytes{192, 0, 2, 2}}));
  writer.set_truncated();
  Bytes r2 = std::move(writer).finish();
  EXPECT_EQ(r2[2], 0x92);
  EXPECT_EQ(r2[3], 0x80);
  EXPECT_EQ(r2[6], 0);
  EXPECT_EQ(r2[7], 2);
  Bytes records = Msg().u16(0xC00C).u16(kTypeA).u16(1).u16(0).u16(60).u16(4).b;
  records.insert(records.end(), {192, 0, 2, 1});
  Bytes second = Msg().name("b.example").u16(kTypeA).u16(1).u16(0x0102).u16(0x0304).u16(4).b;
  second.insert(second.end(), {192, 0, 2, 2});
  records.insert(records.end(), second.begin(), second.end());
  EXPECT_EQ(Bytes(r2.end() - static_cast<std::ptrdiff_t>(records.size()), r2.end()), records);
}

TEST(BuildFormerrReplyTest, HeaderAsReceivedWithQrFormerrAndNoCounts) {
  Msg two;
  two.header(0x2222, 0x0110, 2, 0, 0, 0).question("a").question("b");
  EXPECT_EQ(build_formerr_reply(two.b), (Bytes{0x22, 0x22, 0x81, 0x11, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(BuildDnsQueryTest, WritesACompleteQuery) {
  Bytes q = build_dns_query(0xABCD, "example.org", kTypeAaaa);
  EXPECT_EQ(q, Msg().header(0xABCD, 0x0100, 1, 0, 0, 0).name("example.org").u16(kTypeAaaa).u16(1).b);
  auto parsed = parse_dns_query(q);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->name, "example.org");
}

TEST(ReadAnswerRecordsTest, DecodesNameBearingDataUncompressed) {
  Msg m;
  m.header(1, 0x8183, 1, 5, 1, 0).question("a.example");
  m.raw({0xC0, 12}).u16(kTypeCname).u16(1).u32(300).u16(4).raw({1, 'B', 0xC0, 14});  // b.example
  m.raw({0xC0, 12}).u16(kTypeA).u16(1).u32(60).u16(4).raw({192, 0, 2, 1});
  m.raw({0xC0, 12}).u16(kTypeMx).u16(1).u32(60).u16(4).u16(10).raw({0xC0, 14});
  Msg soa_data;
  soa_data.raw({2, 'n', 's', 0xC0, 14}).raw({0xC0, 12}).u32(1).u32(2).u32(3).u32(4).u32(5);
  m.raw({0xC0, 14}).u16(kTypeSoa).u16(1).u32(60).u16(static_cast<uint16_t>(soa_data.b.size()));
  m.b.insert(m.b.end(), soa_data.b.begin(), soa_data.b.end());
  m.raw({0xC0, 12}).u16(99).u16(1).u32(7).u16(3).raw({'a', 'b', 'c'});
  // An authority record, which is not read.
  m.raw({0xC0, 12}).u16(kTypeA).u16(1).u32(60).u16(200);

  auto r = read_answer_records(m.b);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->rcode, 3);
  ASSERT_EQ(r->records.size(), 5u);
  EXPECT_EQ(r->records[0], (DnsRecord{"a.example", kTypeCname, 1, 300, Msg().name("b.example").b}));
  EXPECT_EQ(r->records[1], (DnsRecord{"a.example", kTypeA, 1, 60, {192, 0, 2, 1}}));
  EXPECT_EQ(r->records[2], (DnsRecord{"a.example", kTypeMx, 1, 60, Msg().u16(10).name("example").b}));
  EXPECT_EQ(r->records[3],
            (DnsRecord{"example", kTypeSoa, 1, 60,
                       Msg().name("ns.example").name("a.example").u32(1).u32(2).u32(3).u32(4).u32(5).b}));
  EXPECT_EQ(r->records[4], (DnsRecord{"a.example", 99, 1, 7, {'a', 'b', 'c'}}));
}

TEST(ReadAnswerRecordsTest, RefusesCutRecords) {
  struct Case {
    const char* what;
    Bytes message;
    const char* error;
  };
  auto head = [] { return Msg().header(1, 0x8180, 1, 1, 0, 0).question("a.b"); };
  Case cases[] = {
      {"11 bytes", Bytes(11, 0), "shorter than a header"},
      {"3 bytes after the owner", head().raw({0xC0, 12}).raw({0, 1, 0}).b, "short message"},
      {"6 bytes after the owner", head().raw({0xC0, 12}).u16(1).u16(1).u16(0).b, "short record"},
      {"9 bytes after the owner", head().raw({0xC0, 12}).u16(1).u16(1).u32(0).u8(0).b, "short message"},
      {"data past the end", head().raw({0xC0, 12}).u16(1).u16(1).u32(0).u16(4).raw({1, 2}).b,
       "rdata runs off the end"},
      {"MX of 1 byte", head().raw({0xC0, 12}).u16(kTypeMx).u16(1).u32(0).u16(1).u8(0).b, "short MX"},
      {"SOA without its numbers",
       head().raw({0xC0, 12}).u16(kTypeSoa).u16(1).u32(0).u16(6).raw({0xC0, 12, 0xC0, 12}).u16(0).b,
       "short SOA"},
      {"CNAME pointing past the end",
       head().raw({0xC0, 12}).u16(kTypeCname).u16(1).u32(0).u16(2).raw({0xC0, 250}).b,
       "bad compression pointer"},
      {"question cut short", Msg().header(1, 0x8180, 1, 1, 0, 0).name("a.b").b, "name runs off the end"},
  };
  for (const auto& c : cases) {
    auto r = read_answer_records(c.message);
    EXPECT_EQ(r.ok() ? "ok" : r.error().message(), c.error) << c.what;
  }
}

// A stream over a fixed buffer that hands out at most `chunk` bytes per read.
class BufferStream final : public base::net::Stream {
 public:
  explicit BufferStream(Bytes in, size_t chunk = 1) : in_(std::move(in)), chunk_(chunk) {}
  base::Result<size_t> read(std::span<uint8_t> data) override {
    size_t n = std::min({data.size(), in_.size() - pos_, chunk_});
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), n, data.begin());
    pos_ += n;
    return n;
  }
  base::Result<size_t> write(std::span<const uint8_t> data) override {
    out.insert(out.end(), data.begin(), data.end());
    return data.size();
  }
  Bytes out;

 private:
  Bytes in_;
  size_t pos_ = 0;
  size_t chunk_;
};

TEST(TcpDnsMessageTest, FramesWithATwoByteLength) {
  BufferStream s({0, 3, 'a', 'b', 'c', 0, 0, 0, 5, 'x'});
  auto first = read_tcp_dns_message(s);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (Bytes{'a', 'b', 'c'}));
  auto empty = read_tcp_dns_message(s);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  auto cut = read_tcp_dns_message(s);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(), "connection closed");

  ASSERT_TRUE(write_tcp_dns_message(s, Bytes{1, 2}).ok());
  EXPECT_EQ(s.out, (Bytes{0, 2, 1, 2}));
  auto too_long = write_tcp_dns_message(s, Bytes(70000, 0));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message(), "message too long for TCP");
}

}  // namespace
}  // namespace selk::guardian::dns
