// One monitor tick without waits and without a judge: a fake sensor with a read of 6,000 characters
// in 400 lines, the site rules against a signed database of 1,000,000 domains, and an engine step
// that the rules settle (the page is on the block list; the title changes every pass, so every pass
// observes). The second case adds one 2,048 × 1,152 capture per pass with its fingerprint and black
// test. Budget: 2 ms of one core per tick (about 1 % of a core at four ticks a second), without
// waits and without the judge. The capture itself is the sensor's work (the system's screen copy),
// so its frame is made before each timed pass and handed over without a copy. The anchor, run
// beside them, is the line-set test of the same read alone.
#include <benchmark/benchmark.h>

#include <random>

#include "base/testing/temp_dir.h"
#include "domaindb/db_writer.h"
#include "domaindb/tool/ed25519_signer.h"
#include "engine/crypto.h"
#include "vantle/runtime/monitor_tick.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/store/testing/store_support.h"

namespace {

using namespace selk;
using namespace selk::vantle;
using selk::domaindb::CategoryMask;

constexpr size_t kDomains = 1'000'000;

// An overlay that accepts everything and never shows anything, so no pass stops at a cover.
class NullEnforcer final : public Enforcer {
 public:
  EnforcementTier tier() override { return EnforcementTier::kShield; }
  base::Status show(const Intervention&) override { return base::ok_status(); }
  base::Status clear() override { return base::ok_status(); }
  std::optional<Intervention> state() override { return std::nullopt; }
  std::optional<OverlayEvent> poll_events() override { return std::nullopt; }
};

// The fake sensor, except that a capture hands over the frame made for this pass (moved, not
// copied: copying 9 MB would be the bench's cost, not the tick's).
class HandOverSensor final : public Sensor {
 public:
  fakes::FakeSensor fake;
  std::vector<CapturedFrame> next;

  SensorCaps caps() override { return fake.caps(); }
  std::vector<PermissionItem> permissions() override { return fake.permissions(); }
  std::string request_permission(const std::string& kind) override { return fake.request_permission(kind); }
  base::Result<FocusContext> focus() override { return fake.focus(); }
  base::Result<std::optional<ScreenText>> screen_text(const ScreenTextRequest& r) override {
    return fake.screen_text(r);
  }
  base::Result<std::vector<CapturedFrame>> capture(std::uint32_t) override { return std::exchange(next, {}); }
  std::optional<std::string> take_typed(bool capture) override { return fake.take_typed(capture); }
  bool text_changed() override { return fake.text_changed(); }
};

ScreenText page_read() {
  ScreenText t;
  for (int i = 0; i < 400; ++i) {
    std::string line = "line " + std::to_string(i) + " of text";
    line.resize(15, ' ');
    t.visible_lines.push_back(line);
  }
  t.chars = 6000;
  t.nodes = 400;
  return t;
}

struct World {
  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  std::shared_ptr<Vantle> vantle;
  Device device;
  HandOverSensor* sensor = nullptr;
  bool capture;

  explicit World(bool capture) : capture(capture) {
    const auto signer = *domaindb::Ed25519Signer::from_seed(std::vector<uint8_t>(32, 0x42));
    domaindb::DbBuilder builder;
    std::mt19937_64 rng(77);
    for (std::size_t i = 0; i < kDomains; ++i) {  // unique names; domain_count() sorts, so not per add
      (void)builder.add_domain("site" + std::to_string(i) + (i % 3 ? ".com" : ".net"), CategoryMask(1)
                                                                                           << (rng() % 22));
    }
    std::vector<uint8_t> image = *builder.build(domaindb::DbMeta{"2026-12-21T00:00:00Z", "bench", {}});
    domaindb::append_signature_trailer(image, *signer.sign(image));
    if (!base::write_file_atomically(dir.file("selk-domains.sdb"), std::string(image.begin(), image.end()))
             .ok()) {
      std::abort();
    }
    VantleConfig config;
    config.setup_complete = true;
    config.intention = "Write the report.";
    config.sites.enabled = true;
    config.sites.block_domains = {"blocked.example"};
    config.sites.db_public_key = engine::to_base64(signer.public_key());
    config.decider.send_screenshot = capture;
    config.cadence.screen_check = false;
    {
      VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    VantleOptions options;
    options.protection = &protection;
    vantle = Vantle::open(dir.path(), testing_support::inert_vantle_services(), options);
    auto s = std::make_unique<HandOverSensor>();
    sensor = s.get();
    sensor->fake.script(
        [&](fakes::FakeSensor::Script& sc) { sc.text = std::optional<ScreenText>(page_read()); });
    device = Device(std::move(s), std::make_unique<NullEnforcer>(), std::make_unique<fakes::FakeProtector>());
  }
};

void run_ticks(benchmark::State& state, bool capture) {
  World w(capture);
  fakes::FakeSink sink;
  MonitorState monitor;
  TickState tick;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FocusContext focus;
    focus.app = "Browser";
    focus.title = "Video " + std::to_string(++n % 2);
    focus.url = "https://www.blocked.example/watch";
    w.sensor->fake.script([&](fakes::FakeSensor::Script& s) { s.focus = focus; });
    // A fresh frame each pass, as a capture writes one; its level changes so that every pass's
    // frame counts as changed and travels on to the engine.
    if (w.capture) {
      w.sensor->next.clear();
      w.sensor->next.push_back(
          CapturedFrame{std::vector<std::uint8_t>(std::size_t{2048} * 1152 * 4,
                                                  static_cast<std::uint8_t>(n % 2 ? 90 : 140)),
                        2048, 1152});
    }
    state.ResumeTiming();
    monitor_tick(*w.vantle, w.device, sink, monitor, tick);
  }
}

void BM_AnchorLineSetTest(benchmark::State& state) {
  const ScreenText read = page_read();
  ScreenTextMemory memory;
  for (auto _ : state) benchmark::DoNotOptimize(line_set_test(memory, &read, true, 0, 2000));
}
BENCHMARK(BM_AnchorLineSetTest)->Unit(benchmark::kMicrosecond);

void BM_TickRulesOnly(benchmark::State& state) { run_ticks(state, false); }
BENCHMARK(BM_TickRulesOnly)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_TickWithCapture(benchmark::State& state) { run_ticks(state, true); }
BENCHMARK(BM_TickWithCapture)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
