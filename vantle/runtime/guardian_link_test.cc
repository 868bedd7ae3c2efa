#include "vantle/runtime/guardian_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/codec.h"
#include "base/mutex.h"
#include "base/testing/temp_dir.h"
#include "vantle/guardian_client/testing/fake_guardian.h"
#include "vantle/runtime/guardian_protector.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

using std::chrono::milliseconds;
using testing::FakeGuardian;
using Value = base::json::Value;

constexpr const char* kEmptyGate = R"({"kind":"gate","state":{"methods":[],"cloud_governed":false}})";
constexpr const char* kOk = R"({"kind":"ok"})";

ServerPolicy accept_all() {
  return [](const std::string&, const base::Result<base::PipePeerFacts>&) { return base::ok_status(); };
}

std::string kind_of(const Value& msg) {
  const Value* k = msg.find("kind");
  return k && k->is_string() ? k->as_string() : "";
}

std::string gate_answer(const GateState& state) {
  return R"({"kind":"gate","state":)" + base::json::to_compact_text(state) + "}";
}

std::string error_answer(const std::string& code, const std::string& message) {
  return R"({"kind":"error","code":")" + code + R"(","message":")" + message + R"("})";
}

std::string settings_answer(const GovernedSettings& settings, uint64_t version) {
  return R"({"kind":"settings","settings":)" +
         base::json::to_compact_text(governed_settings_to_value(settings)) + R"(,"version":)" +
         std::to_string(version) + R"(,"hash":")" + governed_settings_hash(settings) + "\"}";
}

std::string ticket_answer(const std::string& action) {
  GateTicket ticket;
  ticket.action = action;
  ticket.method = "session";
  ticket.mac = std::string(43, 'A') + "=";
  return R"({"kind":"ticket","ticket":)" + base::json::to_compact_text(ticket) + R"(,"state":)" +
         base::json::to_compact_text(GateState{}) + "}";
}

// The scripted guardian: one answer (a message's JSON) per request kind, changeable while it runs.
// An answer of "" writes nothing (a guardian that keeps the line unanswered); none closes the
// connection. Unscripted kinds get the error "internal".
class Guardian {
 public:
  using Answer = std::function<std::optional<std::string>(const Value& msg)>;
  explicit Guardian(const std::string& endpoint)
      : fake_(endpoint, [this](uint64_t id, const Value& msg) -> std::optional<std::string> {
          const std::string kind = kind_of(msg);
          if (kind == "hello") return FakeGuardian::welcome(id);
          Answer answer;
          {
            base::MutexLock lock(mutex_);
            received_.push_back(msg);
            if (auto it = answers_.find(kind); it != answers_.end()) answer = it->second;
          }
          std::optional<std::string> out = answer ? answer(msg) : error_answer("internal", "not scripted");
          if (!out || out->empty()) return out;
          return FakeGuardian::line(id, *out);
        }) {}

  void on(const std::string& kind, Answer answer) {
    base::MutexLock lock(mutex_);
    answers_[kind] = std::move(answer);
  }
  void on(const std::string& kind, std::string fixed) {
    on(kind, [fixed](const Value&) -> std::optional<std::string> { return fixed; });
  }
  // The requests received after the hellos, in order.
  std::vector<Value> received() const {
    base::MutexLock lock(mutex_);
    return received_;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const Value& msg : received()) out.push_back(kind_of(msg));
    return out;
  }
  size_t count(const std::string& kind) const {
    const std::vector<std::string> all = kinds();
    return static_cast<size_t>(std::count(all.begin(), all.end(), kind));
  }
  int connections() const { return fake_.connections(); }

 private:
  mutable base::Mutex mutex_;
  std::map<std::string, Answer> answers_ GUARDED_BY(mutex_);
  std::vector<Value> received_ GUARDED_BY(mutex_);
  FakeGuardian fake_;  // last: its thread stops before the script's state goes
};

// A runtime on a temporary folder with the given settings, and an endpoint of its own.
struct Fixture {
  explicit Fixture(const VantleConfig& stored = {},
                   VantleServices services = testing_support::inert_vantle_services()) {
    VantleOptions options;
    options.protection = &protection;
    VantleConfigStore store(dir.file("vantle.json"), protection);
    if (!store.save(stored).ok()) std::abort();
    vantle = Vantle::open(dir.path(), std::move(services), std::move(options));
  }
  std::shared_ptr<GuardianClient> client() {
    if (!client_) client_ = GuardianClient::spawn(endpoint, "0.1.0", accept_all(), limits);
    return client_;
  }
  GuardianLinkOptions link_options(bool installed = false) {
    GuardianLinkOptions o;
    o.endpoint = endpoint;
    o.policy = accept_all();
    o.installed = [installed] { return installed; };
    o.limits = limits;
    o.start_limit = milliseconds(1000);
    o.beat_interval = milliseconds(3'600'000);
    return o;
  }

  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  std::string endpoint = testing::test_endpoint(dir.path());
  LinkLimits limits{milliseconds(500), milliseconds(200)};
  std::shared_ptr<Vantle> vantle;
  std::shared_ptr<GuardianClient> client_;
};

VantleConfig set_up_with_password() {
  VantleConfig c;
  c.setup_complete = true;
  c.intention = "Stay with the work.";
  c.password = PasswordRecord{std::string(22, 'A') + "==", std::string(43, 'B') + "="};
  return c;
}

VantleConfig paired(VantleConfig c, uint64_t policy_version) {
  c.seat = SeatConfig{"https://h.example", "seat-1", "token-1", "Garden"};
  c.cloud_policy = CloudPolicyMeta{};
  c.cloud_policy->version = policy_version;
  return c;
}

bool wait_for(const std::function<bool()>& done, milliseconds limit = milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// ---- The one-time push ---------------------------------------------------------------------------

TEST(ResyncGuardian, PushesTheLocalRecordsOnlyToAnUnconfiguredGateAfterSetUp) {
  GateState configured;
  configured.methods = {"password"};
  GateState governed;
  governed.cloud_governed = true;
  VantleConfig not_set_up = set_up_with_password();
  not_set_up.setup_complete = false;
  VantleConfig no_method = set_up_with_password();
  no_method.password.reset();
  struct Case {
    const char* name;
    VantleConfig config;
    GateState guardian;
    std::vector<std::string> kinds;
  } cases[] = {
      {"unconfigured", set_up_with_password(), {}, {"gate_status", "gate_configure"}},
      {"configured", set_up_with_password(), configured, {"gate_status"}},
      {"household-governed", set_up_with_password(), governed, {"gate_status"}},
      {"set-up not complete", not_set_up, {}, {"gate_status"}},
      {"no usable method", no_method, {}, {"gate_status"}},
      {"paired: the seat follows",
       paired(set_up_with_password(), 3),
       configured,
       {"gate_status", "set_seat"}},
  };
  for (const Case& c : cases) {
    Fixture f(c.config);
    Guardian g(f.endpoint);
    g.on("gate_status", gate_answer(c.guardian));
    g.on("gate_configure", kEmptyGate);
    g.on("set_seat", kOk);
    GuardianGate gate(f.client(), f.vantle->store());
    resync_guardian(gate, *f.vantle, *f.client());
    EXPECT_EQ(g.kinds(), c.kinds) << c.name;
    for (const Value& msg : g.received()) {
      if (kind_of(msg) == "gate_configure") {
        const Value config = *msg.find("config");
        EXPECT_EQ(*config.find("password_record"), base::json::to_value(*c.config.password)) << c.name;
        EXPECT_EQ(config.find("password"), nullptr) << "a secret in the clear: " << c.name;
        EXPECT_TRUE(config.find("settings")->is_object()) << c.name;
        EXPECT_TRUE(msg.find("ticket")->is_null()) << c.name;
      }
      if (kind_of(msg) == "set_seat") {
        EXPECT_EQ(msg.find("seat")->find("seat_id")->as_string(), "seat-1");
        EXPECT_TRUE(msg.find("ticket")->is_null());
      }
    }
  }
}

// ---- The gate ------------------------------------------------------------------------------------

TEST(GuardianGate, RefusalsAndUnreachableGuardianInThePersonsWords) {
  struct Case {
    const char* name;
    std::optional<std::string> unlock_answer;  // none: no guardian at all
    std::string expected;
  } cases[] = {
      {"gated", error_answer("gated", "the gate is closed"), "locked: unlock settings first"},
      {"denied", error_answer("denied", "no"), "locked: unlock settings first"},
      {"managed", error_answer("managed", "your garden decides"), "managed: your garden decides"},
      {"unreachable", std::nullopt, "locked: Selk's guardian is not answering ("},
  };
  for (const Case& c : cases) {
    Fixture f;
    std::optional<Guardian> g;
    if (c.unlock_answer) {
      g.emplace(f.endpoint);
      g->on("gate_unlock", *c.unlock_answer);
    }
    GuardianGate gate(f.client(), f.vantle->store());
    base::Result<GateTicket> ticket = gate.session_ticket("pause");
    ASSERT_FALSE(ticket.ok()) << c.name;
    EXPECT_EQ(ticket.error().message().substr(0, c.expected.size()), c.expected) << c.name;
    if (!c.unlock_answer) {
      EXPECT_TRUE(ticket.error().message().ends_with("); nothing can be loosened until it is back"));
      EXPECT_FALSE(gate.request_delay().ok());
      EXPECT_FALSE(gate.verify_ticket(GateTicket{}, "pause"));
    } else {
      const Value sent = g->received().front();
      EXPECT_EQ(sent.find("method")->as_string(), "session");
      EXPECT_EQ(sent.find("secret")->as_string(), "");
    }
  }
}

TEST(GuardianGate, ConfigureWithTheGateClosedStillSendsTheChangeAndMirrorsIt) {
  Fixture f(set_up_with_password());
  Guardian g(f.endpoint);
  g.on("gate_unlock", error_answer("gated", "the gate is closed"));
  GateState after;
  after.methods = {"password", "delay"};
  g.on("gate_configure", gate_answer(after));
  GuardianGate gate(f.client(), f.vantle->store());
  const Value change = base::json::parse(R"({"settings":{"delayed_enabled":true,"delay_mins":30}})").value();
  base::Result<GateState> state = gate.configure(change, std::nullopt);
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_EQ(*state, after);
  EXPECT_EQ(g.kinds(), (std::vector<std::string>{"gate_unlock", "gate_configure"}));
  EXPECT_TRUE(g.received()[1].find("ticket")->is_null());
  EXPECT_EQ(*g.received()[1].find("config"), change);
  EXPECT_TRUE(f.vantle->config().access.delayed_enabled);
  EXPECT_EQ(f.vantle->config().access.delay_mins, 30u);
  EXPECT_EQ(gate.cached(), after);

  // The guardian's refusal is its sentence, and nothing is mirrored.
  g.on("gate_configure", error_answer("gated", "unlock first"));
  const Value other = base::json::parse(R"({"settings":{"delayed_enabled":false}})").value();
  EXPECT_EQ(gate.configure(other, std::nullopt).error().message(), "locked: unlock first");
  EXPECT_TRUE(f.vantle->config().access.delayed_enabled);
}

TEST(GuardianGate, StatusFallsBackAndTheDelayComesFromTheCache) {
  VantleConfig config = set_up_with_password();
  config.access.delay_mins = 15;
  config.access.delayed_enabled = true;
  Fixture f(config);
  GuardianGate gate(f.client(), f.vantle->store());
  // Nothing answers and nothing is cached: the local settings' methods.
  EXPECT_EQ(gate.status().methods, (std::vector<std::string>{"password", "delay"}));
  EXPECT_EQ(gate.delay_requested_at(), std::nullopt);

  Guardian g(f.endpoint);
  GateState pending;
  pending.methods = {"delay"};
  pending.delay_ready_ms = 1'000'000'000;
  g.on("gate_request_delay", gate_answer(pending));
  ASSERT_TRUE(gate.request_delay().ok());
  EXPECT_EQ(gate.delay_requested_at(), 999'100'000);
  g.on("gate_status", error_answer("internal", "broken"));
  EXPECT_EQ(gate.status(), pending);  // the cached state

  g.on("gate_unlock", ticket_answer("pause"));
  base::Result<GateTicket> ticket = gate.unlock("pause", "password", " pass word ");
  ASSERT_TRUE(ticket.ok()) << ticket.error().message();
  EXPECT_EQ(ticket->action, "pause");
  EXPECT_EQ(g.received().back().find("secret")->as_string(), " pass word ");
  EXPECT_EQ(gate.cached(), GateState{}) << "a ticket's state replaces the cache";
  EXPECT_EQ(gate.delay_requested_at(), std::nullopt);
}

// ---- The settings authority ----------------------------------------------------------------------

TEST(GuardianSettingsAuthority, AnEmptyGuardianIsOfferedTheLocalSettingsFirst) {
  Fixture f(set_up_with_password());
  Guardian g(f.endpoint);
  g.on("get_settings", R"({"kind":"settings","settings":null,"version":0,"hash":""})");
  g.on("propose_settings", [](const Value& msg) -> std::optional<std::string> {
    return settings_answer(base::json::from_value<GovernedSettings>(*msg.find("settings")).value(), 1);
  });
  GuardianSettingsAuthority authority(f.client(), f.vantle->store());
  base::Result<ApprovedSettings> approved = authority.approved_settings();
  ASSERT_TRUE(approved.ok()) << approved.error().message();
  const GovernedSettings local = GovernedSettings::from_config(f.vantle->config());
  EXPECT_EQ(approved->settings, local);
  EXPECT_EQ(approved->version, 1u);
  EXPECT_EQ(approved->hash, governed_settings_hash(local));
  EXPECT_EQ(g.kinds(), (std::vector<std::string>{"get_settings", "propose_settings"}));
  EXPECT_TRUE(g.received()[1].find("ticket")->is_null());
  // The hash is remembered: an offer of the same settings sends nothing.
  EXPECT_FALSE(authority.offer_governed_settings());
  EXPECT_EQ(g.count("propose_settings"), 1u);

  g.on("get_settings", R"({"kind":"settings","settings":{"intention":5},"version":2,"hash":"ab"})");
  EXPECT_EQ(authority.approved_settings().error().message(),
            "the guardian's settings: invalid type: integer `5`, expected a string");
}

TEST(GuardianSettingsAuthority, ProposalsWithAndWithoutTheGuardian) {
  const VantleConfig base = set_up_with_password();
  GovernedSettings stricter = GovernedSettings::from_config(base);
  stricter.strictness = Firmness::kStrict;
  GovernedSettings looser = GovernedSettings::from_config(base);
  looser.strictness = Firmness::kGentle;
  struct Case {
    const char* name;
    VantleConfig config;
    std::optional<std::string> answer;  // none: no guardian
    GovernedSettings proposal;
    std::string error;  // empty: success
    uint64_t version;
    std::optional<Firmness> stored;
  } cases[] = {
      {"approved", base, "approve", looser, "", 4, Firmness::kGentle},
      {"refused", base, error_answer("gated", "a ticket is needed"), looser, "locked: a ticket is needed", 0,
       Firmness::kFirm},
      {"down, tightening", base, std::nullopt, stricter, "", 0, Firmness::kStrict},
      {"down, loosening", base, std::nullopt, looser, "locked: Selk's guardian is not answering (", 0,
       Firmness::kFirm},
      {"paired", paired(base, 2), "approve", stricter,
       "managed: these settings are managed in the Selk portal", 0, Firmness::kFirm},
  };
  for (const Case& c : cases) {
    Fixture f(c.config);
    std::optional<Guardian> g;
    if (c.answer) {
      g.emplace(f.endpoint);
      g->on("propose_settings", [&c](const Value& msg) -> std::optional<std::string> {
        if (*c.answer != "approve") return *c.answer;
        return settings_answer(base::json::from_value<GovernedSettings>(*msg.find("settings")).value(), 4);
      });
    }
    GuardianSettingsAuthority authority(f.client(), f.vantle->store());
    base::Result<ApprovedSettings> r = authority.propose(c.proposal, std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_EQ(r->version, c.version) << c.name;
      EXPECT_EQ(r->hash, governed_settings_hash(c.proposal)) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message().substr(0, c.error.size()), c.error) << c.name;
    }
    EXPECT_EQ(f.vantle->config().strictness, c.stored) << c.name;
    if (c.config.is_paired()) {
      EXPECT_TRUE(g->received().empty()) << "paired: nothing is sent";
    }
  }
}

TEST(GuardianSettingsAuthority, AdoptingTheGuardiansCopy) {
  Fixture f(set_up_with_password());
  GuardianSettingsAuthority authority(f.client(), f.vantle->store());
  GovernedSettings theirs = GovernedSettings::from_config(f.vantle->config());
  theirs.intention = "The guardian's words.";
  SettingsAnswer answer{governed_settings_to_value(theirs), 7, governed_settings_hash(theirs)};
  base::Result<bool> changed = authority.adopt_governed_settings(answer);
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(f.vantle->config().intention, "The guardian's words.");
  EXPECT_TRUE(f.vantle->config().password.has_value()) << "only the governed settings change";
  EXPECT_EQ(authority.approved_hash(), answer.hash);
  EXPECT_FALSE(authority.adopt_governed_settings(answer).value());
  answer.settings = Value("not settings");
  EXPECT_EQ(authority.adopt_governed_settings(answer).error().message().substr(0, 25),
            "the guardian's settings: ");
}

// ---- The protector -------------------------------------------------------------------------------

TEST(GuardianProtector, ApplyAndStatusWithoutTheGuardian) {
  Fixture f;
  GuardianProtector protector(f.client());
  ProtectionPolicy policy;
  policy.version = 9;
  const ProtectionReport report = protector.apply(policy);
  EXPECT_EQ(report.version, 9u);
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].id, "guardian");
  EXPECT_EQ(report.items[0].state, Applied::kNeedsSetup);
  EXPECT_TRUE(report.items[0].detail.starts_with("the guardian is not answering: "))
      << report.items[0].detail;
  const ProtectorStatus status = protector.status();
  EXPECT_FALSE(status.present);
  EXPECT_EQ(status.kind, "not installed");
  ASSERT_EQ(status.needs.size(), 1u);
  EXPECT_TRUE(
      status.needs[0].starts_with("Install Selk's guardian service (the guardian is not answering: "));
  EXPECT_TRUE(protector.tamper_events().empty()) << "a guardian that never answered is never stopped";

  Guardian g(f.endpoint);
  g.on("apply_protection", error_answer("internal", "not in this build"));
  EXPECT_EQ(protector.apply(policy).items[0].state, Applied::kFailed);
  EXPECT_EQ(protector.apply(policy).items[0].detail, "not in this build (internal)");
}

TEST(GuardianProtector, TamperEventsOnceEachAndOneStopPerLoss) {
  Fixture f;
  auto client = f.client();
  GuardianProtector protector(client, milliseconds(0));
  const int64_t since = client->tamper_poll().since_ms;
  const std::string old_event = R"({"kind":"clock_changed","at_ms":)" + std::to_string(since - 1) + "}";
  const std::string new_event =
      R"({"kind":"boot_gap","at_ms":)" + std::to_string(since + 1) + R"(,"repaired":true})";
  auto g = std::make_unique<Guardian>(f.endpoint);
  // Every status answer lists both events again, and the status request itself also gets a push.
  g->on("status", [&](const Value&) -> std::optional<std::string> {
    return R"({"kind":"status","status":{"present":true,"kind":"fake","version":"1","tier":null,)"
           R"("policy_version":0,"level":"standard","needs":[]},"tamper":[)" +
           old_event + "," + new_event + "]}";
  });
  g->on("gate_status", kEmptyGate);
  ASSERT_FALSE(std::holds_alternative<GuardianError>(client->request(GateStatusRequest{})));
  std::vector<TamperEvent> first = protector.tamper_events();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, TamperKind::kBootGap);
  EXPECT_TRUE(protector.tamper_events().empty()) << "the same event is reported once";

  // The guardian goes: the next request fails, and exactly one stop is reported.
  g.reset();
  EXPECT_TRUE(std::holds_alternative<GuardianError>(client->request(GateStatusRequest{})));
  std::vector<TamperEvent> stopped = protector.tamper_events();
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].kind, TamperKind::kGuardianStopped);
  EXPECT_EQ(stopped[0].detail, "the guardian stopped answering");
  EXPECT_FALSE(stopped[0].repaired);
  EXPECT_TRUE(protector.tamper_events().empty());

  // Back, then gone again: another stop.
  g = std::make_unique<Guardian>(f.endpoint);
  g->on("gate_status", kEmptyGate);
  ASSERT_FALSE(std::holds_alternative<GuardianError>(client->request(GateStatusRequest{})));
  g.reset();
  EXPECT_TRUE(std::holds_alternative<GuardianError>(client->request(GateStatusRequest{})));
  EXPECT_EQ(protector.tamper_events().size(), 1u);
}

// ---- The link's start and heartbeat --------------------------------------------------------------

TEST(GuardianLinkStart, WhoAnswersAndWhatIsInstalled) {
  struct Case {
    const char* name;
    bool guardian;
    bool installed;
    std::string error;  // empty: a link
    bool answered;
    bool no_endpoint = false;
  } cases[] = {
      {"answers, program missing", true, false, "", true},
      {"installed, not answering", false, true, "", false},
      {"neither", false, false, "no guardian at {endpoint} (not installed)", false},
      {"no endpoint named", false, false,
       "no guardian to reach: SELK_GUARDIAN_ENDPOINT is not set (a development run names its socket in "
       "pipe-name.txt) and no guardian is installed",
       false, true},
  };
  for (const Case& c : cases) {
    Fixture f(set_up_with_password());
    std::optional<Guardian> g;
    if (c.guardian) {
      g.emplace(f.endpoint);
      g->on("gate_status", kEmptyGate);
      g->on("gate_configure", kEmptyGate);
      g->on("propose_settings", [](const Value& msg) -> std::optional<std::string> {
        return settings_answer(base::json::from_value<GovernedSettings>(*msg.find("settings")).value(), 1);
      });
      g->on("heartbeat", kOk);
    }
    const auto local_gate = f.vantle->gate();
    GuardianLinkOptions options = f.link_options(c.installed);
    if (c.no_endpoint) options.endpoint = "";
    auto run = GuardianLinkRun::start(f.vantle, options);
    if (!c.error.empty()) {
      ASSERT_FALSE(run.ok()) << c.name;
      std::string expected = c.error;
      if (const size_t at = expected.find("{endpoint}"); at != std::string::npos)
        expected.replace(at, 10, f.endpoint);
      EXPECT_EQ(run.error().message(), expected);
      EXPECT_EQ(f.vantle->gate(), local_gate) << "the local gate stays";
      continue;
    }
    ASSERT_TRUE(run.ok()) << c.name << ": " << run.error().message();
    EXPECT_EQ((*run)->link().answered, c.answered) << c.name;
    EXPECT_EQ((*run)->link().endpoint, f.endpoint);
    EXPECT_EQ(f.vantle->gate(), (*run)->gate()) << c.name;
    EXPECT_EQ(f.vantle->authority(), (*run)->authority()) << c.name;
    if (c.guardian) {
      // The start's gate_status, then the resync's push and the offer, then the first beat.
      ASSERT_TRUE(wait_for([&] { return g->count("heartbeat") == 1; })) << c.name;
      EXPECT_EQ(g->kinds(), (std::vector<std::string>{"gate_status", "gate_status", "gate_configure",
                                                      "propose_settings", "heartbeat"}));
      const Value status = *g->received().back().find("status");
      EXPECT_EQ(status.find("settings_hash")->as_string(),
                governed_settings_hash(GovernedSettings::from_config(f.vantle->config())));
    }
  }
}

TEST(GuardianLinkStart, InstalledIsTheServiceManagersWord) {
  const base::ServiceFacts service{900, "\"C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe\" service",
                                   "LocalSystem"};
  struct Case {
    const char* name;
    base::Result<std::optional<base::ServiceFacts>> manager;
    bool program;  // something at guardian_exe_path()
    bool installed;
  } cases[] = {
      {"registered", std::optional(service), false, true},
      {"registered and stopped", std::optional(base::ServiceFacts{0, service.command_line, "LocalSystem"}),
       true, true},
      // The person's own %ProgramFiles% may name a folder holding any program of that name.
      {"not registered, a program where the environment points", std::optional<base::ServiceFacts>(), true,
       false},
      {"not registered", std::optional<base::ServiceFacts>(), false, false},
      {"the manager cannot be asked, the program present",
       base::Error("OpenSCManager: Access is denied. (os error 5)"), true, true},
      {"the manager cannot be asked, nothing there",
       base::Error("OpenSCManager: Access is denied. (os error 5)"), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guardian_installed_from(c.manager, [&c] { return c.program; }), c.installed) << c.name;
  }
}

TEST(GuardianLinkHeartbeat, ResyncsOnceAdoptsTheGuardiansSettingsAndRests) {
  std::atomic<int> builds{0};
  VantleServices services = testing_support::inert_vantle_services();
  auto build = services.judges.build;
  services.judges.build = [&builds, build](const VantleConfig& config, const std::string& dir) {
    builds.fetch_add(1);
    return build(config, dir);
  };
  Fixture f(set_up_with_password(), services);
  GovernedSettings theirs = GovernedSettings::from_config(f.vantle->config());
  theirs.intention = "Approved by the guardian.";
  const std::string approved_hash = governed_settings_hash(theirs);

  // Not answering at start: the first beat that finds the link connected resyncs.
  GuardianLinkOptions o = f.link_options(true);
  o.beat_interval = milliseconds(300);
  std::mutex beats_mutex;
  std::vector<std::chrono::steady_clock::time_point> beats;
  auto run = GuardianLinkRun::start(f.vantle, o);
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_FALSE((*run)->link().answered);

  Guardian g(f.endpoint);
  g.on("gate_status", kEmptyGate);
  g.on("gate_configure", kEmptyGate);
  // The guardian holds its own copy: it answers every offer with it and every beat with a
  // different hash by sending it back.
  g.on("propose_settings", settings_answer(theirs, 5));
  g.on("heartbeat", [&](const Value& msg) -> std::optional<std::string> {
    {
      std::lock_guard lock(beats_mutex);
      beats.push_back(std::chrono::steady_clock::now());
    }
    if (msg.find("status")->find("settings_hash")->as_string() == approved_hash) return std::string(kOk);
    return settings_answer(theirs, 5);
  });
  const int builds_before = builds.load();
  ASSERT_TRUE(wait_for([&] { return g.count("heartbeat") >= 4; }, milliseconds(10000)));
  EXPECT_EQ(f.vantle->config().intention, "Approved by the guardian.");
  EXPECT_EQ(builds.load() - builds_before, 1) << "one reload for one adoption";
  EXPECT_EQ(g.count("gate_configure"), 1u);
  {
    std::lock_guard lock(beats_mutex);
    for (size_t i = 1; i < beats.size(); ++i) EXPECT_GE(beats[i] - beats[i - 1], milliseconds(280));
  }
  // The worker reconnects after a broken connection; the push is not repeated.
  g.on("heartbeat", [](const Value&) { return std::optional<std::string>(); });
  const size_t seen = g.count("heartbeat");
  ASSERT_TRUE(wait_for([&] { return g.count("heartbeat") >= seen + 2; }, milliseconds(10000)));
  EXPECT_GE(g.connections(), 2);
  EXPECT_EQ(g.count("gate_configure"), 1u);
}

TEST(GuardianLinkHeartbeat, ABeatThatTimesOutStillRests) {
  Fixture f;
  Guardian g(f.endpoint);
  g.on("gate_status", kEmptyGate);
  g.on("propose_settings", error_answer("internal", "not in this build"));
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> beats;
  g.on("heartbeat", [&](const Value&) -> std::optional<std::string> {
    std::lock_guard lock(mutex);
    beats.push_back(std::chrono::steady_clock::now());
    return std::string();  // never answered
  });
  GuardianLinkOptions o = f.link_options();
  o.beat_interval = milliseconds(400);
  o.heartbeat_limit = milliseconds(200);
  auto run = GuardianLinkRun::start(f.vantle, o);
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_TRUE(wait_for([&] { return g.count("heartbeat") >= 3; }, milliseconds(10000)));
  std::lock_guard lock(mutex);
  for (size_t i = 1; i < beats.size(); ++i) EXPECT_GE(beats[i] - beats[i - 1], milliseconds(580));
}

TEST(BuildAppStatus, TheMonitorsStateAndTheSettingsHash) {
  Fixture f(set_up_with_password());
  f.vantle->set_app_version("2.0.1");
  const AppStatus status = build_app_status(*f.vantle);
  EXPECT_EQ(status.app_version, "2.0.1");
  EXPECT_EQ(status.pid, base::os::process_id());
  EXPECT_FALSE(status.watching);
  EXPECT_EQ(status.settings_hash, governed_settings_hash(GovernedSettings::from_config(f.vantle->config())));
}

}  // namespace
}  // namespace selk::vantle
