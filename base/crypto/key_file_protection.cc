#include "base/crypto/key_file_protection.h"

#include <gcrypt.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "base/crypto/gcrypt_init.h"
#include "base/crypto/random.h"
#include "base/files.h"
#include "base/new_file.h"
#include "base/os/error.h"
#include "base/os/file_ops.h"
#include "base/path.h"

namespace selk::base {
namespace {

constexpr uint8_t kFormat = 1;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kOverhead = 1 + kNonceSize + kTagSize;

// A key file shorter than a key may be one that another process is still writing: read it again
// this many times, this far apart, before calling it wrong.
constexpr int kShortKeyRetries = 20;
constexpr auto kShortKeyPause = std::chrono::milliseconds(10);

const char kNotKnown[] = "the protected data is not in a known form";
const char kNotOurs[] = "the protected data was not sealed with this user's key or was altered";

// An open AES-256-GCM context, closed when dropped.
class Cipher {
 public:
  Cipher() = default;
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
  ~Cipher() {
    if (handle_ != nullptr) gcry_cipher_close(handle_);
  }

  // Opens the context with `key` and `nonce`, and authenticates the format byte.
  Status open(const uint8_t* key, const uint8_t* nonce) {
    ensure_gcrypt();
    SELK_TRY(check(gcry_cipher_open(&handle_, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0)));
    SELK_TRY(check(gcry_cipher_setkey(handle_, key, 32)));
    SELK_TRY(check(gcry_cipher_setiv(handle_, nonce, kNonceSize)));
    return check(gcry_cipher_authenticate(handle_, &kFormat, 1));
  }
  gcry_cipher_hd_t get() const { return handle_; }

  static Status check(gcry_error_t err) {
    if (err == 0) return ok_status();
    return Error(std::string("data protection: ") + gcry_strerror(err));
  }

 private:
  gcry_cipher_hd_t handle_ = nullptr;
};

// A cut key would refuse every later use: the key is flushed before it counts as made.
Status write_new_key(const std::string& path, const uint8_t* key, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(key), size);
  const int code = write_new_private_file(path, bytes, /*sync=*/true);
  if (code != 0) return os_error(path, code);
  return ok_status();
}

}  // namespace

KeyFileProtection::KeyFileProtection(std::string key_path) : key_path_(std::move(key_path)) {}

Result<KeyFileProtection::Key> KeyFileProtection::key(bool create) const {
  MutexLock guard(mutex_);
  if (key_.has_value()) return *key_;
  for (int attempt = 0;; ++attempt) {
    Result<std::string> bytes = read_file(key_path_, 2 * sizeof(Key));
    if (!bytes.ok()) {
      if (!create || !is_not_found(bytes.error())) return bytes.error();
      std::string folder = parent_path(key_path_);
      if (!folder.empty()) SELK_TRY(create_directories(folder, /*private_dirs=*/true));
      SELK_ASSIGN_OR_RETURN(Key fresh, random_bytes<32>());
      Status written = write_new_key(key_path_, fresh.data(), fresh.size());
      if (written.ok()) {
        key_ = fresh;
        return fresh;
      }
      // Another process made it first: use its key.
      if (!path_exists(key_path_)) return written.error();
      continue;
    }
    if (bytes->size() == sizeof(Key)) {
      bool loosened = false;
      if (os::restrict_to_owner(key_path_, &loosened) == 0 && loosened) {
        std::cerr << key_path_ << ": the data-protection key was open to other accounts; made private\n";
      }
      Key k;
      std::memcpy(k.data(), bytes->data(), k.size());
      key_ = k;
      return k;
    }
    if (bytes->size() > sizeof(Key)) {
      return Error(
          key_path_ +
          ": the data-protection key is not 32 bytes; move the file aside to start with a new key (what "
          "was sealed with it is then lost)");
    }
    if (attempt < kShortKeyRetries) {
      std::this_thread::sleep_for(kShortKeyPause);
      continue;
    }
    // No writer finished it in all that time: a crash cut it before it was ever used. Without the
    // right to create, the missing key is the answer.
    if (!create)
      return Error(std::string(kNotFoundCode), key_path_ + ": the data-protection key was never written");
    if (int code = os::delete_file(key_path_); code != 0 && path_exists(key_path_))
      return os_error(key_path_, code);
    attempt = -1;  // the next turn creates the key, or reads the one another process made meanwhile
  }
}

Result<std::string> KeyFileProtection::protect(std::string_view plain) const {
  SELK_ASSIGN_OR_RETURN(Key k, key(/*create=*/true));
  std::string sealed(kOverhead + plain.size(), '\0');
  auto* out = reinterpret_cast<uint8_t*>(sealed.data());
  out[0] = kFormat;
  SELK_TRY(fill_random(std::span<uint8_t>(out + 1, kNonceSize)));
  Cipher cipher;
  SELK_TRY(cipher.open(k.data(), out + 1));
  if (!plain.empty()) {
    SELK_TRY(Cipher::check(
        gcry_cipher_encrypt(cipher.get(), out + 1 + kNonceSize, plain.size(), plain.data(), plain.size())));
  }
  SELK_TRY(Cipher::check(gcry_cipher_gettag(cipher.get(), out + 1 + kNonceSize + plain.size(), kTagSize)));
  return sealed;
}

Result<std::string> KeyFileProtection::unprotect(std::string_view sealed) const {
  if (sealed.size() < kOverhead || static_cast<uint8_t>(sealed[0]) != kFormat) return Error(kNotKnown);
  SELK_ASSIGN_OR_RETURN(Key k, key(/*create=*/false));
  const auto* in = reinterpret_cast<const uint8_t*>(sealed.data());
  size_t size = sealed.size() - kOverhead;
  std::string plain(size, '\0');
  Cipher cipher;
  SELK_TRY(cipher.open(k.data(), in + 1));
  if (size > 0) {
    SELK_TRY(Cipher::check(gcry_cipher_decrypt(cipher.get(), plain.data(), size, in + 1 + kNonceSize, size)));
  }
  if (gcry_cipher_checktag(cipher.get(), in + 1 + kNonceSize + size, kTagSize) != 0) {
    // Nothing of an unauthenticated text may leave.
    std::fill(plain.begin(), plain.end(), '\0');
    return Error(kNotOurs);
  }
  return plain;
}

}  // namespace selk::base
