// TLS verification of the system transport against a real TLS server on 127.0.0.1 whose
// certificate, though made out for 127.0.0.1, is signed by nobody the system trusts.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "base/http/http.h"
#include "base/testing/temp_dir.h"

namespace selk::base::http {
namespace {

class SelfSignedServer {
 public:
  explicit SelfSignedServer(const std::string& dir) {
    std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir + "/k.pem' -out '" + dir +
        "/c.pem' -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -days 1 >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    std::string serve = "sh -c 'echo $$; exec openssl s_server -accept 127.0.0.1:0 -cert \"" + dir +
                        "/c.pem\" -key \"" + dir + "/k.pem\" -www 2>&1'";
    pipe_ = popen(serve.c_str(), "r");
    if (!pipe_) return;
    char line[256];
    while (fgets(line, sizeof line, pipe_)) {
      std::string text(line);
      if (pid_ == 0) {
        pid_ = std::atoi(line);
      } else if (text.rfind("ACCEPT 127.0.0.1:", 0) == 0) {
        port_ = static_cast<uint16_t>(std::atoi(line + 17));
        break;
      }
    }
  }
  ~SelfSignedServer() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_) pclose(pipe_);
  }
  uint16_t port() const { return port_; }

 private:
  FILE* pipe_ = nullptr;
  int pid_ = 0;
  uint16_t port_ = 0;
};

TEST(TlsTest, AnUntrustedCertificateIsRefusedEvenForTheRightAddress) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
  testing::TempDir dir;
  SelfSignedServer server(dir.path());
  ASSERT_NE(server.port(), 0);
  Client client({.timeout_ms = 4000});
  auto r = client.get("https://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_FALSE(r.ok()) << "status " << r->status;
  EXPECT_NE(r.error().code(), "timed_out");
  EXPECT_NE(r.error().message().find("certificate"), std::string::npos) << r.error().message();
}

}  // namespace
}  // namespace selk::base::http
