// Damaged and foreign domain-database images: opening must fail with a sentence or succeed, and no
// lookup in an opened image may read outside it or crash.
//
// The first byte chooses the mode: 0 the rest is an image as it is; 1 the same with a pinned key;
// 2 the rest changes a valid signed image (three bytes per changed byte; a remainder of one byte
// cuts the image, of two grows it); 3 the rest is the path-rows text of an otherwise valid image;
// 4 the rest is a list as selk-sdb reads it, and the image built from it must open and hold every
// domain it lists.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "domaindb/db_writer.h"
#include "domaindb/domain_db.h"
#include "domaindb/tool/domain_list.h"
#include "domaindb/tool/ed25519_signer.h"

using namespace selk::domaindb;

namespace {

const Ed25519Signer& signer() {
  static const Ed25519Signer s = *Ed25519Signer::from_seed(std::vector<uint8_t>(32, 0x5a));
  return s;
}

const selk::base::Ed25519PublicKey& key() {
  static const selk::base::Ed25519PublicKey k =
      *selk::base::Ed25519PublicKey::from_bytes(signer().public_key());
  return k;
}

const std::vector<uint8_t>& valid_image() {
  static const std::vector<uint8_t> image = [] {
    DbBuilder builder;
    if (!read_domain_list(
             "example.com adult\nsub.example.com social\ntube.test/watch/x adult\nt.test/ news\n", builder)
             .ok()) {
      std::abort();
    }
    std::vector<uint8_t> bytes = *builder.build(DbMeta{"now", "fuzz", {}});
    append_signature_trailer(bytes, *signer().sign(bytes));
    return bytes;
  }();
  return image;
}

void probe(const std::vector<uint8_t>& image, bool pinned, const std::string& extra) {
  auto db = DomainDb::from_bytes(SharedBytes::of(image), pinned ? std::optional(key()) : std::nullopt);
  if (!db.ok()) {
    if (db.error().message().empty()) std::abort();
    return;
  }
  for (const char* address :
       {"example.com", "a.sub.example.com/x", "tube.test/watch/x/y", "t.test", "com", "x"}) {
    (void)(*db)->lookup(address);
  }
  (void)(*db)->lookup(extra);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 5;
  std::vector<uint8_t> rest(data + 1, data + size);
  const std::string extra(rest.begin(), rest.begin() + long(std::min<size_t>(rest.size(), 40)));
  switch (mode) {
    case 0:
    case 1:
      probe(rest, mode == 1, extra);
      break;
    case 2: {
      std::vector<uint8_t> image = valid_image();
      size_t i = 0;
      for (; i + 3 <= rest.size(); i += 3) {
        size_t pos = (size_t(rest[i]) | size_t(rest[i + 1]) << 8) % image.size();
        image[pos] ^= rest[i + 2] == 0 ? 1 : rest[i + 2];
      }
      if (rest.size() - i == 1) image.resize(rest[i] % (image.size() + 1));
      if (rest.size() - i == 2) image.insert(image.end(), rest[i], rest[i + 1]);
      image.shrink_to_fit();
      probe(image, false, extra);
      probe(image, true, extra);
      break;
    }
    case 4: {
      DbBuilder builder;
      const std::string list(rest.begin(), rest.end());
      if (!read_domain_list(list, builder).ok()) break;
      auto image = builder.build(DbMeta{});
      if (!image.ok()) std::abort();
      auto db = DomainDb::from_bytes(SharedBytes::of(*image), std::nullopt);
      if (!db.ok() || (*db)->len() != builder.domain_count()) std::abort();
      for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\n', start);
        std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? list.size() : end + 1;
        (void)(*db)->lookup(line.substr(0, line.find_first_of(" \t")));
      }
      break;
    }
    default: {
      DbBuilder builder;
      if (!builder.add_domain("example.com", 1).ok()) std::abort();
      std::vector<uint8_t> base = *builder.build(DbMeta{});
      // Replace the empty path rows (the last 8 bytes are their length 0) by the input.
      base.resize(base.size() - 8);
      const uint64_t n = rest.size();
      for (int b = 0; b < 8; ++b) base.push_back(uint8_t(n >> (8 * b)));
      base.insert(base.end(), rest.begin(), rest.end());
      probe(base, false, extra);
      break;
    }
  }
  return 0;
}
