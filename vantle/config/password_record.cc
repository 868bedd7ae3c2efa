#include "vantle/config/password_record.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/crypto/base64.h"
#include "base/crypto/hmac.h"
#include "engine/crypto.h"

namespace selk::vantle {
namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// The one parameter set every record is made and checked with.
base::Result<std::vector<uint8_t>> derive(base::ByteView secret, base::ByteView salt) {
  engine::ScryptParams params;
  params.log_n = 15;
  params.r = 8;
  params.p = 1;
  params.output_length = kHashBytes;
  return engine::derive_key(secret, salt, params);
}

}  // namespace

base::Result<std::string> scrypt_hash(base::ByteView secret, base::ByteView salt) {
  SELK_ASSIGN_OR_RETURN(std::vector<uint8_t> hash, derive(secret, salt));
  return base::to_base64(hash);
}

base::Result<PasswordRecord> PasswordRecord::create(std::string_view secret) {
  SELK_ASSIGN_OR_RETURN(auto drawn, engine::generate_symmetric_key());
  base::ByteView salt(drawn.data(), kSaltBytes);
  SELK_ASSIGN_OR_RETURN(std::string hash, scrypt_hash(base::as_bytes(secret), salt));
  return PasswordRecord{base::to_base64(salt), std::move(hash)};
}

bool PasswordRecord::verify(std::string_view secret) const {
  auto salt = base::from_base64(salt_b64);
  auto expected = base::from_base64(hash_b64);
  // A hash of any other length can never match; skip the derivation.
  if (!salt.ok() || !expected.ok() || expected->size() != kHashBytes) return false;
  auto actual = derive(base::as_bytes(secret), *salt);
  return actual.ok() && base::constant_time_equal(*actual, *expected);
}

}  // namespace selk::vantle
