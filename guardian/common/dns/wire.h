// The DNS wire format as the guardian's loopback resolver needs it (RFC 1035, with the EDNS OPT
// record of RFC 6891 read only for the requester's UDP payload size): parsing one client query,
// reading and writing names, building reply headers and outgoing queries, reading an upstream
// answer section, and 2-byte length framing on TCP. It is not a general DNS library.
//
// Every parser here takes bytes from the network: each length is checked before it is read,
// compression pointers must point inside the message and at most 32 of them are followed per name
// (which bounds loops), labels are 1..63 bytes and a name's labels with their length bytes total at
// most 255. Bad input gives one of the short error texts named below, never a read out of bounds.
// Nothing here logs or keeps state; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/net/stream.h"
#include "base/result.h"

namespace selk::guardian::dns {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline constexpr uint16_t kTypeA = 1;
inline constexpr uint16_t kTypeNs = 2;
inline constexpr uint16_t kTypeCname = 5;
inline constexpr uint16_t kTypeSoa = 6;
inline constexpr uint16_t kTypePtr = 12;
inline constexpr uint16_t kTypeMx = 15;
inline constexpr uint16_t kTypeAaaa = 28;
inline constexpr uint16_t kTypeDname = 39;
inline constexpr uint16_t kTypeOpt = 41;

inline constexpr size_t kHeaderSize = 12;
// The longest message TCP can carry (its 2-byte length); the longest answer the resolver gives.
inline constexpr size_t kMaxDnsMessage = 65'535;

// One parsed client query.
struct DnsQuery {
  // Labels joined with ".", no trailing dot, ASCII letters in lower case; the root is "".
  std::string name;
  // Offset of the first byte after the question's class field.
  size_t question_end = 0;
  // The largest answer the client accepts over UDP: 512, or the OPT payload size within 512..4096.
  size_t udp_limit = 512;
  uint16_t id = 0;
  // Header bytes 2-3 as received.
  uint16_t flags = 0;
  uint16_t qtype = 0;
  uint16_t qclass = 0;
};

// One answer record of an upstream response, ready to be written again without compression.
struct DnsRecord {
  std::string name;
  uint16_t rtype = 0;
  // The record's class field, as received.
  uint16_t rclass = 0;
  uint32_t ttl = 0;
  // For NS, CNAME, PTR, DNAME, SOA and MX the names inside are decoded and re-encoded uncompressed.
  Bytes data;

  friend bool operator==(const DnsRecord&, const DnsRecord&) = default;
};

struct DecodedName {
  std::string name;
  // Just after the name's bytes at the starting offset (after the first pointer, if one was followed).
  size_t end = 0;
};

struct AnswerRecords {
  uint8_t rcode = 0;
  std::vector<DnsRecord> records;
};

// Decodes the name at `offset`. Label bytes 0x80-0xFF become U+0080-U+00FF (stored as UTF-8), A-Z
// become lower case, a dot byte inside a label stays a dot. Errors: "name runs off the end",
// "short message", "bad compression pointer", "unsupported label type", "label runs off the end",
// "name too long".
base::Result<DecodedName> decode_dns_name(ByteView message, size_t offset);

// Appends the wire form of a dotted name: empty pieces (leading, trailing, doubled dots) are skipped,
// a piece longer than 63 bytes is cut to its first 63, and a zero byte ends the name. The total
// length is not checked.
void encode_dns_name(std::string_view name, Bytes& out);

// Parses one client query. Errors: "shorter than a header", "not a query", "one question expected",
// "short message", "record runs off the end", and those of `decode_dns_name`.
base::Result<DnsQuery> parse_dns_query(ByteView message);

// The RCODEs the resolver writes or reads.
inline constexpr uint8_t kRcodeNoError = 0;
inline constexpr uint8_t kRcodeFormErr = 1;
inline constexpr uint8_t kRcodeServFail = 2;
inline constexpr uint8_t kRcodeNxDomain = 3;
inline constexpr uint8_t kRcodeNotImp = 4;

// The opcode of a message of at least 3 bytes (0 is QUERY), and whether its QR bit marks a
// response.
inline uint8_t dns_opcode(ByteView message) { return static_cast<uint8_t>((message[2] >> 3) & 0x0F); }
inline bool is_dns_response(ByteView message) { return (message[2] & 0x80) != 0; }

// The one writer of the resolver's replies: it owns the header's counts, and answer records are
// appended through it, so that a count can never disagree with the records that follow.
// The header: the query's id; QR and RA set; the query's opcode and RD kept; AA, TC, Z, AD and CD
// clear; `rcode` in the RCODE field; one question, the answers added, no other records. Then the
// query's question bytes as the client sent them. `query` must come from
// `parse_dns_query(query_message)`.
class DnsReplyWriter {
 public:
  DnsReplyWriter(ByteView query_message, const DnsQuery& query, uint8_t rcode);

  // Whether the answer count has reached 65,535: a further record is refused (returns false).
  bool full() const { return answers_ == 0xFFFF; }
  // An answer record naming the question through a pointer to offset 12, class IN.
  bool add_question_record(uint16_t rtype, uint32_t ttl, ByteView data);
  // The CNAME record of the question to `target`; later records owned by `target` point to it.
  bool add_question_cname(std::string_view target, uint32_t ttl);
  // An answer record with its own owner name: a pointer to the same name written earlier (by this
  // method or as a CNAME target; the text compared exactly), else the name in full.
  bool add_record(const DnsRecord& record);
  // The reply's length so far.
  size_t size() const { return out_.size(); }
  // Sets TC: the reply stands for an answer too long for the client.
  void set_truncated();

  // The reply; the writer is spent.
  Bytes finish() &&;

 private:
  void put_record_tail(uint16_t rtype, uint16_t rclass, uint32_t ttl, ByteView data);

  // Where `name` was written in full, when a pointer can reach it.
  void remember(std::string_view name, size_t offset);

  Bytes out_;
  uint16_t answers_ = 0;
  std::vector<std::pair<std::string, uint16_t>> names_;  // owner names written in full, and where
};

// A reply without answer records: DnsReplyWriter(query_message, query, rcode).finish().
Bytes build_dns_reply(ByteView query_message, const DnsQuery& query, uint8_t rcode);

// A reply that is only a header, to a message of at least 12 bytes that gets no real answer: its
// header as received with QR set, `rcode` and every count 0 (the question is not echoed).
Bytes build_bare_reply(ByteView message, uint8_t rcode);
// The FORMERR reply to a message that is no usable query: build_bare_reply with RCODE 1.
inline Bytes build_formerr_reply(ByteView message) { return build_bare_reply(message, kRcodeFormErr); }

// Whether `answer` may be taken as the answer to `query` (a complete query message): a response
// (QR set) with exactly one question whose name (letters compared without case), type and class
// are the query's. Ids are the caller's to compare. Anything that does not parse is no answer.
bool is_answer_to(ByteView answer, ByteView query);

// A complete query: the given id, flags 0x0100 (RD), one question of `name`, `qtype`, class IN.
Bytes build_dns_query(uint16_t id, std::string_view name, uint16_t qtype);

// The RCODE and the answer records of an upstream response; authority and additional records are
// ignored. Errors: "shorter than a header", "short message", "short record", "rdata runs off the
// end", "short SOA", "short MX", and those of `decode_dns_name`.
base::Result<AnswerRecords> read_answer_records(ByteView message);

// One message framed by a 2-byte big-endian length; a length of 0 gives an empty message. The
// stream's error (its end, a time-out) is returned as it is.
base::Result<Bytes> read_tcp_dns_message(base::net::Stream& stream);

// Writes the 2-byte length and the message; a message over 65,535 bytes is refused with
// "message too long for TCP" and nothing is written.
base::Status write_tcp_dns_message(base::net::Stream& stream, ByteView message);

}  // namespace selk::guardian::dns
