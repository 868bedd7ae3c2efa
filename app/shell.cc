#include "app/shell.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/tray.h"
#include "vantle/runtime/guardian_link.h"
#include "vantle/runtime/guardian_protector.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {
namespace {

// The process's guardian link, as the shell uses it.
class ClientLinkView final : public GuardianLinkView {
 public:
  explicit ClientLinkView(std::shared_ptr<vantle::GuardianClient> client) : client_(std::move(client)) {}
  base::Status planned_stop(const vantle::GateTicket& ticket, std::int64_t until_ms) override {
    return client_->planned_stop(ticket, until_ms);
  }
  std::unique_ptr<vantle::Protector> protector() override {
    return std::make_unique<vantle::GuardianProtector>(client_);
  }

 private:
  const std::shared_ptr<vantle::GuardianClient> client_;
};

}  // namespace

Shell::Shell()
    : vantle(vantle::current_vantle),
      guardian([]() -> std::shared_ptr<GuardianLinkView> {
        std::shared_ptr<vantle::GuardianClient> client = vantle::guardian_client();
        if (!client) return nullptr;
        return std::make_shared<ClientLinkView>(std::move(client));
      }),
      log([](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
      }),
      spawn([](std::function<void()> body) {
        try {
          std::thread(std::move(body)).detach();
        } catch (const std::system_error&) {
          std::fprintf(stderr, "failed to spawn thread\n");
          std::abort();
        }
      }),
      tray(std::make_shared<TrayState>()) {}

}  // namespace selk::app
