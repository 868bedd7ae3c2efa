// Hostile upstream answers through the resolver's query path: the input's first byte picks the
// client's query (a name that is forwarded, or one the safe-search rewrite answers for, each as A,
// AAAA or MX), the rest is the body the one DNS-over-HTTPS endpoint answers with, through a fake
// transport, so both the forwarding and the rewrite read upstream bytes. Answers reach 65,535 bytes:
// run it with -max_len=70000. Checks that every reply keeps the query's id, is a reply, and fits
// what TCP can carry.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/http/http.h"
#include "guardian/common/dns/query.h"
#include "guardian/common/dns/wire.h"

using namespace selk::guardian::dns;
namespace http = selk::base::http;

namespace {

class BodyTransport final : public http::Transport {
 public:
  std::string body;
  selk::base::Result<http::Response> exchange(const http::Request&, const http::ExchangeLimits&) override {
    http::Response response;
    response.status = 200;
    response.headers = {{"content-type", "application/dns-message"}};
    response.body = body;
    return response;
  }
};

ResolverShared make_shared_state() {
  ResolverFilter filter;
  filter.enabled = true;
  filter.safe_search = true;
  filter.block_encrypted_dns = true;
  return new_resolver_state(std::move(filter), Upstreams{{}, {"https://doh.test/dns-query"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ResolverShared shared = make_shared_state();
  static const auto transport = std::make_shared<BodyTransport>();
  if (size < 1) return 0;
  static constexpr std::array<const char*, 2> kNames = {"example.org", "www.google.com"};
  static constexpr std::array<uint16_t, 3> kTypes = {kTypeA, kTypeAaaa, kTypeMx};
  const Bytes query =
      build_dns_query(0x5A5A, kNames[data[0] % kNames.size()], kTypes[(data[0] / 2) % kTypes.size()]);
  transport->body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  ForwardEnv env;
  env.http = transport;
  env.fresh_id = [] { return uint16_t{0x1111}; };
  std::optional<Bytes> answer = handle_dns_query(shared, query, env);
  if (!answer || answer->size() < kHeaderSize || answer->size() > kMaxDnsMessage) std::abort();
  if ((*answer)[0] != 0x5A || (*answer)[1] != 0x5A || ((*answer)[2] & 0x80) == 0) std::abort();
  return 0;
}
