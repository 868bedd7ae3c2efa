#include <windows.h>
// dpapi.h needs the types of windows.h first.
#include <dpapi.h>

#include <limits>

#include "base/os/data_protection.h"
#include "base/os/error.h"
#include "base/os/handle_win.h"

namespace selk::base {
namespace {

// CryptProtectData with user scope: the system derives the key from the user's logon secret, so
// only the same account (on this PC, or roaming with its profile) can unprotect.
class UserDataProtection final : public DataProtection {
 public:
  Result<std::string> protect(std::string_view plain) const override {
    if (plain.size() > std::numeric_limits<DWORD>::max())
      return Error("protecting data: the data is too large");
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"selk", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      return os_error("protecting data", last_os_error());
    }
    return take(out);
  }

  Result<std::string> unprotect(std::string_view sealed) const override {
    if (sealed.size() > std::numeric_limits<DWORD>::max())
      return Error("the protected data is not in a known form");
    DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
      return os_error("unprotecting data", last_os_error());
    }
    return take(out);
  }

 private:
  // Copies the system's buffer out and frees it.
  static std::string take(DATA_BLOB& blob) {
    win::LocalPtr<BYTE*> owned;
    *owned.out() = blob.pbData;
    std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    return bytes;
  }
};

}  // namespace

const DataProtection& user_data_protection() {
  static const DataProtection* protection = new UserDataProtection();  // never destroyed
  return *protection;
}

}  // namespace selk::base
