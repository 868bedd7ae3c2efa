// selk-dns-dev: the loopback resolver alone, for trying it by hand (`dig @127.0.0.1 -p PORT name`)
// and for the smoke test of the Windows build.
//
//   selk-dns-dev [--port N] --upstream ADDRESS:PORT... [--block HOST]... [--allow HOST]...
//                [--block-category SLUG]... [--safe-search] [--block-encrypted-dns] [--curated]
//                [--db FILE] [--seconds N]
//
// --db opens a domain-database file without checking its signature; --curated uses the built-in
// rules instead. It listens on 127.0.0.1 (port 0: one the system chooses), prints "resolver listening on
// {address}" and runs until its standard input ends or the given seconds have passed, then prints
// "resolver: {statistics}". Only the given upstreams are asked; no DNS-over-HTTPS endpoint.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "domaindb/host.h"
#include "domaindb/taxonomy.h"
#include "guardian/common/dns/resolver.h"
#include "guardian/curated/curated.h"

namespace {

using selk::base::net::IpAddress;
using selk::base::net::SocketAddress;
namespace dns = selk::guardian::dns;
namespace domaindb = selk::domaindb;

constexpr const char* kUsage =
    "usage: selk-dns-dev [--port N] --upstream ADDRESS:PORT... [--block HOST]... [--allow HOST]...\n"
    "                    [--block-category SLUG]... [--safe-search] [--block-encrypted-dns] [--curated]\n"
    "                    [--db FILE] [--seconds N]\n"
    "Runs the loopback resolver alone on 127.0.0.1 (port 0: one the system chooses) until standard input\n"
    "ends or the seconds have passed. --db opens a domain-database file without checking its signature;\n"
    "--curated uses the built-in rules instead. Only the given upstreams are asked.\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "selk-dns-dev: %s\n%s", why.c_str(), kUsage);
  return 2;
}

bool parse_number(const std::string& text, long max, long& out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  out = std::stol(text);
  return out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  long seconds = 0;
  bool curated = false;
  std::string db_file;
  // The options make a policy's DNS filter, turned into the resolver's filter as the guardian does.
  selk::vantle::DnsFilter policy;
  policy.enabled = true;
  dns::Upstreams upstreams;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--safe-search") {
      policy.safe_search = true;
    } else if (arg == "--block-encrypted-dns") {
      policy.block_encrypted_dns = true;
    } else if (arg == "--curated") {
      curated = true;
    } else if (!value(v)) {
      return usage("unknown option or missing value: " + arg);
    } else if (arg == "--port") {
      if (!parse_number(v, 65535, port)) return usage("bad --port " + v);
    } else if (arg == "--seconds") {
      if (!parse_number(v, 86400, seconds)) return usage("bad --seconds " + v);
    } else if (arg == "--upstream") {
      auto a = SocketAddress::parse(v);
      if (!a) return usage("bad --upstream " + v);
      upstreams.plain.push_back(*a);
    } else if (arg == "--block" || arg == "--allow") {
      if (!domaindb::normalize_host_pattern(v)) return usage("bad " + arg + " " + v);
      (arg == "--block" ? policy.block_domains : policy.allow_domains).push_back(v);
    } else if (arg == "--db") {
      db_file = v;
    } else if (arg == "--block-category") {
      if (!domaindb::Category::from_slug(v)) return usage("bad --block-category " + v);
      policy.block_categories.push_back(v);
    } else {
      return usage("unknown option " + arg);
    }
  }
  std::shared_ptr<const domaindb::DomainDb> database;
  std::string label = "lists only";
  if (!db_file.empty()) {
    auto db = domaindb::DomainDb::open(db_file, std::nullopt);
    if (!db.ok()) return usage(db_file + ": " + db.error().message());
    database = *db;
    label = "device file";
  } else if (curated) {
    auto db = selk::guardian::curated::build_curated_db();
    if (!db.ok()) return usage("no domain database at all: " + db.error().message());
    database = *db;
    label = "curated rules";
  }
  dns::ResolverFilter filter =
      dns::resolver_filter_from_policy(policy, std::move(database), std::move(label));

  dns::ResolverShared shared = dns::new_resolver_state(std::move(filter), std::move(upstreams));
  auto handle =
      dns::start_resolver({SocketAddress{IpAddress::v4_loopback(), static_cast<uint16_t>(port)}}, shared);
  if (!handle.ok()) {
    std::fprintf(stderr, "the resolver could not start: %s\n", handle.error().message().c_str());
    return 1;
  }
  std::printf("resolver listening on %s\n", handle->addresses()[0].to_string().c_str());
  std::fflush(stdout);

  if (seconds > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  }
  std::printf("resolver: %s\n", dns::format_dns_stats(*shared.stats).c_str());
  std::fflush(stdout);
  return 0;
}
