// Feeds arbitrary messages to the resolver's decision and answer for one query, with every filter
// switch on, a small domain database and no upstream (so nothing leaves the process: every
// forwarded query or rewrite fails at once and is answered SERVFAIL). Checks that every answer
// keeps the query's id and is a reply.
#include <cstdint>
#include <cstdlib>

#include "domaindb/db_writer.h"
#include "guardian/common/dns/query.h"

using namespace selk::guardian::dns;
namespace domaindb = selk::domaindb;

namespace {

ResolverShared make_shared_state() {
  domaindb::DbBuilder builder;
  (void)builder.add_domain("adult.example", domaindb::Category(domaindb::Category::kAdult).bit());
  (void)builder.add_domain("ads.example", domaindb::Category(domaindb::Category::kPopupAds).bit());
  auto image = builder.build({});
  ResolverFilter filter;
  filter.enabled = true;
  filter.safe_search = true;
  filter.block_encrypted_dns = true;
  filter.rules.block_hosts = {"blocked.example"};
  filter.rules.allow_hosts = {"allowed.example"};
  filter.rules.block_mask = domaindb::Category(domaindb::Category::kAdult).bit();
  filter.rules.quiet_mask = domaindb::Category(domaindb::Category::kPopupAds).bit();
  if (image.ok()) {
    auto db = domaindb::DomainDb::from_bytes(domaindb::SharedBytes::of(std::move(*image)), std::nullopt);
    if (db.ok()) filter.database = *db;
  }
  return new_resolver_state(std::move(filter), Upstreams{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ResolverShared shared = make_shared_state();
  ByteView message(data, size);
  std::optional<Bytes> answer = handle_dns_query(shared, message);
  if (size < kHeaderSize) {
    if (answer) std::abort();
    return 0;
  }
  if (!answer || answer->size() < kHeaderSize) std::abort();
  if ((*answer)[0] != data[0] || (*answer)[1] != data[1] || ((*answer)[2] & 0x80) == 0) std::abort();
  return 0;
}
