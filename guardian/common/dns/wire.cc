#include "guardian/common/dns/wire.h"

#include <algorithm>
#include <optional>

namespace selk::guardian::dns {
namespace {

using base::Error;
using base::Result;

constexpr int kMaxPointers = 32;
constexpr size_t kMaxNameLength = 255;

uint16_t read_u16(ByteView m, size_t at) { return static_cast<uint16_t>((m[at] << 8) | m[at + 1]); }

void put_u16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v & 0xff));
}

// Skips one resource record whose owner name starts at `pos`; returns the offset after it.
Result<size_t> skip_record(ByteView m, size_t pos) {
  SELK_ASSIGN_OR_RETURN(DecodedName owner, decode_dns_name(m, pos));
  if (m.size() - owner.end < 10) return Error("short message");
  size_t rdlength = read_u16(m, owner.end + 8);
  if (rdlength > m.size() - (owner.end + 10)) return Error("record runs off the end");
  return owner.end + 10 + rdlength;
}

}  // namespace

Result<DecodedName> decode_dns_name(ByteView m, size_t offset) {
  size_t pos = offset;
  size_t length = 0;
  int pointers = 0;
  bool jumped = false;
  DecodedName out;
  bool first_label = true;
  while (true) {
    if (pos >= m.size()) return Error("name runs off the end");
    uint8_t b = m[pos];
    if ((b & 0xC0) == 0xC0) {
      if (m.size() - pos < 2) return Error("short message");
      if (++pointers > kMaxPointers) return Error("bad compression pointer");
      if (!jumped) {
        out.end = pos + 2;
        jumped = true;
      }
      pos = read_u16(m, pos) & 0x3FFF;
      if (pos >= m.size()) return Error("bad compression pointer");
      continue;
    }
    if ((b & 0xC0) != 0) return Error("unsupported label type");
    if (b == 0) {
      if (!jumped) out.end = pos + 1;
      return out;
    }
    if (m.size() - pos < size_t{b} + 1) return Error("label runs off the end");
    length += size_t{b} + 1;
    if (length > kMaxNameLength) return Error("name too long");
    if (!first_label) out.name.push_back('.');
    first_label = false;
    for (size_t i = pos + 1; i <= pos + b; ++i) {
      uint8_t c = m[i];
      if (c >= 'A' && c <= 'Z') {
        out.name.push_back(static_cast<char>(c - 'A' + 'a'));
      } else if (c < 0x80) {
        out.name.push_back(static_cast<char>(c));
      } else {
        out.name.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    pos += size_t{b} + 1;
  }
}

void encode_dns_name(std::string_view name, Bytes& out) {
  while (!name.empty()) {
    size_t dot = name.find('.');
    std::string_view piece = name.substr(0, dot);
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (piece.empty()) continue;
    if (piece.size() > 63) piece = piece.substr(0, 63);
    out.push_back(static_cast<uint8_t>(piece.size()));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.push_back(0);
}

Result<DnsQuery> parse_dns_query(ByteView m) {
  if (m.size() < kHeaderSize) return Error("shorter than a header");
  DnsQuery q;
  q.id = read_u16(m, 0);
  q.flags = read_u16(m, 2);
  if (q.flags & 0x8000) return Error("not a query");
  if (read_u16(m, 4) != 1) return Error("one question expected");
  uint16_t ancount = read_u16(m, 6);
  uint16_t nscount = read_u16(m, 8);
  uint16_t arcount = read_u16(m, 10);

  SELK_ASSIGN_OR_RETURN(DecodedName qname, decode_dns_name(m, kHeaderSize));
  if (m.size() - qname.end < 4) return Error("short message");
  q.name = std::move(qname.name);
  q.qtype = read_u16(m, qname.end);
  q.qclass = read_u16(m, qname.end + 2);
  q.question_end = qname.end + 4;
  q.udp_limit = 512;
  if (arcount == 0) return q;

  size_t pos = q.question_end;
  for (unsigned i = 0; i < unsigned{ancount} + nscount; ++i) {
    SELK_ASSIGN_OR_RETURN(pos, skip_record(m, pos));
  }
  for (unsigned i = 0; i < arcount; ++i) {
    SELK_ASSIGN_OR_RETURN(DecodedName owner, decode_dns_name(m, pos));
    if (m.size() - owner.end < 2) return Error("short message");
    if (read_u16(m, owner.end) == kTypeOpt) {
      if (m.size() - owner.end < 4) return Error("short message");
      size_t payload = read_u16(m, owner.end + 2);
      q.udp_limit = payload <= 512 ? 512 : payload >= 4096 ? 4096 : payload;
    }
    SELK_ASSIGN_OR_RETURN(pos, skip_record(m, pos));
  }
  return q;
}

DnsReplyWriter::DnsReplyWriter(ByteView query_message, const DnsQuery& query, uint8_t rcode) {
  size_t end = query.question_end < query_message.size() ? query.question_end : query_message.size();
  out_.reserve(kHeaderSize + (end > kHeaderSize ? end - kHeaderSize : 0));
  put_u16(out_, query.id);
  uint16_t flags = static_cast<uint16_t>((query.flags & 0x7900) | 0x8000 | 0x0080 | (rcode & 0x0F));
  put_u16(out_, flags);
  put_u16(out_, 1);
  put_u16(out_, 0);  // the answer count, kept up to date by the writer
  put_u16(out_, 0);
  put_u16(out_, 0);
  if (end > kHeaderSize)
    out_.insert(out_.end(), query_message.begin() + kHeaderSize, query_message.begin() + end);
}

void DnsReplyWriter::put_record_tail(uint16_t rtype, uint16_t rclass, uint32_t ttl, ByteView data) {
  put_u16(out_, rtype);
  put_u16(out_, rclass);
  put_u16(out_, static_cast<uint16_t>(ttl >> 16));
  put_u16(out_, static_cast<uint16_t>(ttl));
  put_u16(out_, static_cast<uint16_t>(data.size()));
  out_.insert(out_.end(), data.begin(), data.end());
  ++answers_;
  out_[6] = static_cast<uint8_t>(answers_ >> 8);
  out_[7] = static_cast<uint8_t>(answers_ & 0xff);
}

bool DnsReplyWriter::add_question_record(uint16_t rtype, uint32_t ttl, ByteView data) {
  if (full() || data.size() > 0xFFFF) return false;
  out_.push_back(0xC0);
  out_.push_back(0x0C);
  put_record_tail(rtype, 1, ttl, data);
  return true;
}

bool DnsReplyWriter::add_question_cname(std::string_view target, uint32_t ttl) {
  Bytes data;
  encode_dns_name(target, data);
  const size_t at = out_.size() + 2 + 10;  // past the pointer and the fixed fields
  if (!add_question_record(kTypeCname, ttl, data)) return false;
  remember(target, at);
  return true;
}

void DnsReplyWriter::remember(std::string_view name, size_t offset) {
  // A pointer has 14 bits; a handful of distinct owners is all an answer has.
  if (offset > 0x3FFF || names_.size() >= 64) return;
  names_.emplace_back(std::string(name), static_cast<uint16_t>(offset));
}

bool DnsReplyWriter::add_record(const DnsRecord& record) {
  if (full() || record.data.size() > 0xFFFF) return false;
  auto known =
      std::find_if(names_.begin(), names_.end(), [&](const auto& n) { return n.first == record.name; });
  if (known != names_.end()) {
    out_.push_back(static_cast<uint8_t>(0xC0 | (known->second >> 8)));
    out_.push_back(static_cast<uint8_t>(known->second & 0xFF));
  } else {
    remember(record.name, out_.size());
    encode_dns_name(record.name, out_);
  }
  put_record_tail(record.rtype, record.rclass, record.ttl, record.data);
  return true;
}

void DnsReplyWriter::set_truncated() { out_[2] |= 0x02; }

Bytes DnsReplyWriter::finish() && { return std::move(out_); }

Bytes build_dns_reply(ByteView query_message, const DnsQuery& query, uint8_t rcode) {
  return DnsReplyWriter(query_message, query, rcode).finish();
}

Bytes build_bare_reply(ByteView message, uint8_t rcode) {
  Bytes out(message.begin(), message.begin() + std::min(message.size(), kHeaderSize));
  out.resize(kHeaderSize, 0);
  out[2] |= 0x80;
  out[3] = static_cast<uint8_t>((out[3] & 0xF0) | (rcode & 0x0F));
  std::fill(out.begin() + 4, out.end(), uint8_t{0});
  return out;
}

namespace {

struct Question {
  std::string name;
  uint16_t qtype = 0;
  uint16_t qclass = 0;
};

// The one question of a message, or none.
std::optional<Question> only_question(ByteView m) {
  if (m.size() < kHeaderSize || read_u16(m, 4) != 1) return std::nullopt;
  auto name = decode_dns_name(m, kHeaderSize);
  if (!name.ok() || name->end + 4 > m.size()) return std::nullopt;
  return Question{std::move(name->name), read_u16(m, name->end), read_u16(m, name->end + 2)};
}

}  // namespace

bool is_answer_to(ByteView answer, ByteView query) {
  if (answer.size() < kHeaderSize || !is_dns_response(answer)) return false;
  auto asked = only_question(query);
  auto answered = only_question(answer);
  // decode_dns_name lowers ASCII letters, so equal names compare equal whatever their case.
  return asked && answered && asked->name == answered->name && asked->qtype == answered->qtype &&
         asked->qclass == answered->qclass;
}

Bytes build_dns_query(uint16_t id, std::string_view name, uint16_t qtype) {
  Bytes out;
  put_u16(out, id);
  put_u16(out, 0x0100);
  put_u16(out, 1);
  put_u16(out, 0);
  put_u16(out, 0);
  put_u16(out, 0);
  encode_dns_name(name, out);
  put_u16(out, qtype);
  put_u16(out, 1);
  return out;
}

Result<AnswerRecords> read_answer_records(ByteView m) {
  if (m.size() < kHeaderSize) return Error("shorter than a header");
  AnswerRecords out;
  out.rcode = m[3] & 0x0F;
  uint16_t qdcount = read_u16(m, 4);
  uint16_t ancount = read_u16(m, 6);
  size_t pos = kHeaderSize;
  for (unsigned i = 0; i < qdcount; ++i) {
    SELK_ASSIGN_OR_RETURN(DecodedName qname, decode_dns_name(m, pos));
    // The type and class are not checked here; a shortfall shows at the next read.
    pos = qname.end + 4;
  }
  for (unsigned i = 0; i < ancount; ++i) {
    SELK_ASSIGN_OR_RETURN(DecodedName owner, decode_dns_name(m, pos));
    size_t left = m.size() - owner.end;
    if (left < 4) return Error("short message");
    if (left < 8) return Error("short record");
    if (left < 10) return Error("short message");
    DnsRecord r;
    r.name = std::move(owner.name);
    r.rtype = read_u16(m, owner.end);
    r.rclass = read_u16(m, owner.end + 2);
    r.ttl = (uint32_t{read_u16(m, owner.end + 4)} << 16) | read_u16(m, owner.end + 6);
    size_t rdlength = read_u16(m, owner.end + 8);
    size_t start = owner.end + 10;
    if (rdlength > m.size() - start) return Error("rdata runs off the end");
    // Names inside the data are decoded against the whole message, as compression allows.
    switch (r.rtype) {
      case kTypeNs:
      case kTypeCname:
      case kTypePtr:
      case kTypeDname: {
        SELK_ASSIGN_OR_RETURN(DecodedName target, decode_dns_name(m, start));
        encode_dns_name(target.name, r.data);
        break;
      }
      case kTypeSoa: {
        SELK_ASSIGN_OR_RETURN(DecodedName mname, decode_dns_name(m, start));
        SELK_ASSIGN_OR_RETURN(DecodedName rname, decode_dns_name(m, mname.end));
        if (m.size() - rname.end < 20) return Error("short SOA");
        encode_dns_name(mname.name, r.data);
        encode_dns_name(rname.name, r.data);
        r.data.insert(r.data.end(), m.begin() + static_cast<std::ptrdiff_t>(rname.end),
                      m.begin() + static_cast<std::ptrdiff_t>(rname.end + 20));
        break;
      }
      case kTypeMx: {
        if (rdlength < 2) return Error("short MX");
        SELK_ASSIGN_OR_RETURN(DecodedName exchange, decode_dns_name(m, start + 2));
        r.data.push_back(m[start]);
        r.data.push_back(m[start + 1]);
        encode_dns_name(exchange.name, r.data);
        break;
      }
      default:
        r.data.assign(m.begin() + static_cast<std::ptrdiff_t>(start),
                      m.begin() + static_cast<std::ptrdiff_t>(start + rdlength));
    }
    out.records.push_back(std::move(r));
    pos = start + rdlength;
  }
  return out;
}

Result<Bytes> read_tcp_dns_message(base::net::Stream& stream) {
  uint8_t len[2];
  SELK_TRY(base::net::read_exact(stream, len));
  Bytes out(static_cast<size_t>((len[0] << 8) | len[1]));
  SELK_TRY(base::net::read_exact(stream, out));
  return out;
}

base::Status write_tcp_dns_message(base::net::Stream& stream, ByteView message) {
  if (message.size() > 0xFFFF) return Error("message too long for TCP");
  Bytes framed;
  framed.reserve(message.size() + 2);
  put_u16(framed, static_cast<uint16_t>(message.size()));
  framed.insert(framed.end(), message.begin(), message.end());
  return base::net::write_all(stream, framed);
}

}  // namespace selk::guardian::dns
