// Feeds arbitrary bytes to every parser of the DNS wire format and checks what each promises of
// its output.
#include <cstdint>
#include <cstdlib>

#include "guardian/common/dns/wire.h"

using namespace selk::guardian::dns;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteView m(data, size);
  if (auto q = parse_dns_query(m); q.ok()) {
    if (q->question_end > size || q->udp_limit < 512 || q->udp_limit > 4096) std::abort();
    Bytes reply = build_dns_reply(m, *q, kRcodeNxDomain);
    if (reply.size() != q->question_end || reply[0] != data[0] || reply[1] != data[1]) std::abort();
    if ((reply[2] & 0x80) == 0 || (reply[3] & 0x0F) != 3) std::abort();
  }
  if (auto r = read_answer_records(m); r.ok()) {
    for (const auto& rec : r->records) {
      if (rec.name.size() > 2 * 255) std::abort();
    }
  }
  for (size_t offset = 0; offset < size && offset < 64; ++offset) {
    if (auto n = decode_dns_name(m, offset); n.ok()) {
      if (n->end > size || n->end <= offset) std::abort();
      Bytes out;
      encode_dns_name(n->name, out);
    }
  }
  return 0;
}
