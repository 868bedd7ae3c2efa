#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "base/os/code_signing.h"
#include "base/os/wide_win.h"

namespace selk::base {
namespace {

// The store and the message CryptQueryObject hands out, closed together.
struct QueriedSignature {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  QueriedSignature() = default;
  QueriedSignature(const QueriedSignature&) = delete;
  QueriedSignature& operator=(const QueriedSignature&) = delete;
  ~QueriedSignature() {
    if (message != nullptr) CryptMsgClose(message);
    if (store != nullptr) CertCloseStore(store, 0);
  }
};

class Certificate {
 public:
  explicit Certificate(PCCERT_CONTEXT context) : context_(context) {}
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;
  ~Certificate() {
    if (context_ != nullptr) CertFreeCertificateContext(context_);
  }
  PCCERT_CONTEXT get() const { return context_; }

 private:
  PCCERT_CONTEXT context_;
};

class Authenticode final : public CodeSigning {
 public:
  uint32_t verify_trust(const std::string& path) override {
    const auto wide = win::to_wide(path);
    if (!wide) return static_cast<uint32_t>(TRUST_E_NOSIGNATURE);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide->c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);
    return static_cast<uint32_t>(result);
  }

  std::optional<std::vector<uint8_t>> signer_thumbprint(const std::string& path) override {
    const auto wide = win::to_wide(path);
    if (!wide) return std::nullopt;
    QueriedSignature signature;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, wide->c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &signature.store,
                          &signature.message, nullptr)) {
      return std::nullopt;
    }
    DWORD size = 0;
    if (!CryptMsgGetParam(signature.message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0) {
      return std::nullopt;
    }
    // Whole words, so the signer record inside is aligned.
    std::vector<uint64_t> buffer((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    if (!CryptMsgGetParam(signature.message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size))
      return std::nullopt;
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    Certificate certificate(CertFindCertificateInStore(signature.store,
                                                       X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                       CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (certificate.get() == nullptr) return std::nullopt;
    uint8_t hash[20];
    DWORD hash_size = sizeof hash;
    if (!CertGetCertificateContextProperty(certificate.get(), CERT_SHA1_HASH_PROP_ID, hash, &hash_size)) {
      return std::nullopt;
    }
    return std::vector<uint8_t>(hash, hash + (hash_size > sizeof hash ? sizeof hash : hash_size));
  }
};

}  // namespace

CodeSigning& system_code_signing() {
  static Authenticode signing;
  return signing;
}

}  // namespace selk::base
