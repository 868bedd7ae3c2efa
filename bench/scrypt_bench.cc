// scrypt with the app's parameters (N = 2^15, r = 8, p = 1, 32 bytes): the engine's derive_key
// against libgcrypt's own scrypt, which supports r = 8 only.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <string>
#include <vector>

#include "base/crypto/gcrypt_init.h"
#include "base/crypto/sha256.h"
#include "engine/crypto.h"

namespace {

const std::string kSecret = "correct horse battery staple";
const std::string kSalt = "0123456789abcdef";

void BM_DeriveKeyAppParameters(benchmark::State& state) {
  const selk::engine::ScryptParams params{15, 8, 1, 32};
  for (auto _ : state) {
    auto key = selk::engine::derive_key(selk::base::as_bytes(kSecret), selk::base::as_bytes(kSalt), params);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveKeyAppParameters)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LibgcryptScryptAppParameters(benchmark::State& state) {
  selk::base::ensure_gcrypt();
  std::vector<unsigned char> key(32);
  for (auto _ : state) {
    gcry_kdf_derive(kSecret.data(), kSecret.size(), GCRY_KDF_SCRYPT, 1 << 15, kSalt.data(), kSalt.size(), 1,
                    key.size(), key.data());
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_LibgcryptScryptAppParameters)->Unit(benchmark::kMillisecond)->MinTime(2);

// The fourth RFC 7914 vector (N = 2^20, r = 8, p = 1: 1 GiB of memory), checked once per run.
void BM_DeriveKeyRfc7914Vector4(benchmark::State& state) {
  const selk::engine::ScryptParams params{20, 8, 1, 64};
  for (auto _ : state) {
    auto key = selk::engine::derive_key(selk::base::as_bytes("pleaseletmein"),
                                        selk::base::as_bytes("SodiumChloride"), params);
    if (!key.ok() ||
        selk::base::hex_lower(*key) !=
            "2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa478e56fd8f4ba5d09ffa1c6d927c40f4c3"
            "37304049e8a952fbcbf45c6fa77a41a4") {
      state.SkipWithError("RFC 7914 vector 4 does not match");
      break;
    }
  }
}
BENCHMARK(BM_DeriveKeyRfc7914Vector4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
