#include <gtest/gtest.h>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/onnx/testing/test_runtime.h"
#include "base/path.h"
#include "base/testing/fake_clock.h"
#include "base/testing/temp_dir.h"
#include "vantle/judge/vantle_judge.h"
#include "vantle/nuvel/decision_model.h"
#include "vantle/runtime/testing/inert_options.h"
#include "vantle/runtime/vantle.h"
#include "vantle/store/testing/store_support.h"

namespace selk::vantle {
namespace {

// A judge that covers every check (and is never ready, as the inert one).
class CoveringJudge final : public RuntimeJudge {
 public:
  engine::JudgeCapabilities capabilities() const override { return {"covering", false}; }
  base::Result<engine::Judgment> judge(const engine::JudgeRequest&) override {
    return engine::Judgment{engine::JudgeAction::kCover, "Back to the chapter.", ""};
  }
  bool ready() override { return false; }
};

// The runtime with recording model hooks and a counting judge factory; a gate protected by
// delayed access (nothing to type).
struct UpdateFixture {
  explicit UpdateFixture(const VantleConfig& config) {
    VantleOptions options;
    options.clock = &clock;
    options.protection = &protection;
    VantleServices services = testing_support::inert_vantle_services();
    services.judges.build = [this](const VantleConfig&, const std::string&) -> JudgeHandle {
      ++judges_built;
      return std::make_shared<CoveringJudge>();
    };
    services.local_models.nuvel_load = [this](const std::string&,
                                              const std::string& model) -> base::Result<ModelHold> {
      calls.push_back("load " + model);
      return ModelHold();
    };
    services.local_models.nuvel_prepare_for_settings = [this](const std::string&, const std::string& model,
                                                              const std::string&) -> base::Status {
      calls.push_back("prepare " + model);
      return base::ok_status();
    };
    services.local_models.ensure_local_models = [this](const std::string&,
                                                       const std::string& model) -> base::Status {
      calls.push_back("ensure " + model);
      return base::ok_status();
    };
    {
      VantleConfigStore store(dir.file("vantle.json"), protection);
      if (!store.save(config).ok()) std::abort();
    }
    vantle = Vantle::open(dir.path(), std::move(services), std::move(options));
  }
  std::string file() { return base::read_file(dir.file("vantle.json")).value(); }
  std::uint64_t engine_generation() {
    std::uint64_t g = 0;
    (void)vantle->with_engine([&](std::unique_ptr<engine::Engine>& e) { g = e ? e->generation() : 0; });
    return g;
  }

  base::testing::TempDir dir;
  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  std::vector<std::string> calls;
  int judges_built = 0;
  std::shared_ptr<Vantle> vantle;
};

VantleConfig set_up() {
  VantleConfig c;
  c.setup_complete = true;
  c.intention = "Finish the chapter.";
  c.access.password_enabled = false;
  c.access.delayed_enabled = true;  // protected, and the gate stays closed
  return c;
}

VantleConfig paired(VantleConfig c) {
  c.seat = SeatConfig{"https://h.example", "seat", "token", "Home"};
  c.cloud_policy = CloudPolicyMeta{};
  return c;
}

// A local decider the app can honour, with `model`.
DeciderConfig local_decider(std::string model) {
  DeciderConfig d;
  d.provider = DeciderProvider::kLocal;
  d.model = std::move(model);
  d.endpoint = "";
  d.api_key = "";
  d.send_screenshot = true;
  return d;
}

TEST(UpdateConfig, Refusals) {
  VantleConfig nuvel = set_up();
  nuvel.decider = local_decider("nuvel-1.5-2b");
  nuvel.cadence.text_check_ms = 1000;
  VantleConfig with_blank_key = set_up();
  with_blank_key.decider = local_decider("swiftformer-xs-v1");
  with_blank_key.decider.api_key = " ";  // a blank is not empty
  VantleConfig paired_nuvel = paired(nuvel);
  paired_nuvel.cloud_policy->decider_delivered = true;

  struct Case {
    const char* name;
    VantleConfig start;
    std::function<void(ConfigPatch&)> patch;
    std::string refusal;
  } cases[] = {
      {"setup cannot be undone", set_up(), [](ConfigPatch& p) { p.setup_complete = false; },
       "Completed setup cannot be reset by a settings edit."},
      {"live text under the decision model", nuvel, [](ConfigPatch& p) { p.a11y_live = false; },
       "Adaptive mode requires live screen text."},
      {"device package unpaired", nuvel, [](ConfigPatch& p) { p.device_package = "nuvel-1.5-4b"; },
       "Choose on-device protection in the Portal first."},
      {"device package unknown model", paired_nuvel, [](ConfigPatch& p) { p.device_package = "nuvel-9"; },
       "Choose on-device protection in the Portal first."},
      {"device package with an intention change", paired_nuvel,
       [](ConfigPatch& p) {
         p.device_package = "nuvel-1.5-4b";
         p.intention = "Other.";
       },
       "Choose on-device protection in the Portal first."},
      {"governed change when paired", paired(set_up()),
       [](ConfigPatch& p) { p.strictness = Firmness::kStrict; },
       "managed: these settings are managed in the Selk portal"},
      {"local decider whose stored key is one blank", with_blank_key,
       [](ConfigPatch& p) { p.strictness = Firmness::kStrict; },
       "On-device checks require a built-in model with online backup off."},
      {"local decider with an unknown model", set_up(),
       [](ConfigPatch& p) { p.decider = local_decider("other"); },
       "On-device checks require a built-in model with online backup off."},
      {"local decider with screen checks every 6 s", set_up(),
       [](ConfigPatch& p) {
         p.decider = local_decider("swiftformer-xs-v1");
         p.cadence = Cadence{1000, true, 6};
       },
       "On-device checks need an active guideline and screen checks every five seconds or faster."},
      {"decision model with a text interval of 1001", set_up(),
       [](ConfigPatch& p) {
         p.decider = local_decider("nuvel-1.5-2b");
         p.cadence = Cadence{1001, true, 5};
       },
       "Adaptive mode requires live screen text and a text interval of one second or less."},
      {"loosening with the gate closed", set_up(), [](ConfigPatch& p) { p.strictness = Firmness::kGentle; },
       "locked: unlock settings first"},
  };
  for (const Case& c : cases) {
    UpdateFixture f(c.start);
    const std::string before = f.file();
    ConfigPatch patch;
    c.patch(patch);
    auto r = f.vantle->update_config(patch);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.refusal) << c.name;
    EXPECT_EQ(f.file(), before) << c.name << ": the settings file is untouched";
  }
}

TEST(UpdateConfig, AcceptedChanges) {
  // Choosing a local decider loosens: before set-up every proposal passes.
  VantleConfig before_setup = set_up();
  before_setup.setup_complete = false;
  struct Case {
    const char* name;
    VantleConfig start;
    std::function<void(ConfigPatch&)> patch;
    std::vector<std::string> model_calls;
    bool new_judge, new_engine;
    std::function<void(const VantleConfig&)> check;
  } cases[] = {
      {"battery saver alone: stored, nothing rebuilt",
       set_up(),
       [](ConfigPatch& p) { p.battery_saver = true; },
       {},
       false,
       false,
       [](const VantleConfig& c) { EXPECT_TRUE(c.battery_saver); }},
      {"tightening passes the closed gate, a new pact",
       set_up(),
       [](ConfigPatch& p) { p.strictness = Firmness::kStrict; },
       {},
       false,
       true,
       [](const VantleConfig& c) { EXPECT_EQ(c.strictness, Firmness::kStrict); }},
      {"paired: switches alone go through, nothing rebuilt",
       paired(set_up()),
       [](ConfigPatch& p) {
         p.a11y_text = false;
         p.setup_complete = true;
       },
       {},
       false,
       false,
       [](const VantleConfig& c) { EXPECT_FALSE(c.a11y_text); }},
      {"screen checks every 5 s pass with the image model",
       before_setup,
       [](ConfigPatch& p) {
         p.decider = local_decider("swiftformer-xs-v1");
         p.cadence = Cadence{1000, true, 5};
         p.strictness = Firmness::kStrict;
       },
       {"ensure swiftformer-xs-v1"},
       true,
       true,
       [](const VantleConfig& c) { EXPECT_EQ(c.decider.provider, DeciderProvider::kLocal); }},
      {"a text interval of 1000 passes with the decision model, the pact stays",
       before_setup,
       [](ConfigPatch& p) {
         p.decider = local_decider("nuvel-1.5-2b");
         p.cadence = Cadence{1000, true, 5};
       },
       {"load nuvel-1.5-2b", "prepare nuvel-1.5-2b", "ensure nuvel-1.5-2b"},
       true,
       false,
       [](const VantleConfig& c) { EXPECT_EQ(c.decider.model, "nuvel-1.5-2b"); }},
      {"completing set-up builds the judge again",
       before_setup,
       [](ConfigPatch& p) { p.setup_complete = true; },
       {},
       true,
       false,
       [](const VantleConfig& c) { EXPECT_TRUE(c.setup_complete); }},
  };
  for (const Case& c : cases) {
    UpdateFixture f(c.start);
    const std::uint64_t generation = f.engine_generation();
    const int judges = f.judges_built;
    ConfigPatch patch;
    c.patch(patch);
    auto r = f.vantle->update_config(patch);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    c.check(*r);
    c.check(f.vantle->config());
    EXPECT_EQ(f.calls, c.model_calls) << c.name;
    EXPECT_EQ(f.judges_built != judges, c.new_judge) << c.name;
    EXPECT_EQ(f.engine_generation() != generation, c.new_engine) << c.name;
  }
}

// A runtime at the cover rung with three ledger entries, then one save: what the engine remembers
// survives unless the pact changes.
TEST(UpdateConfig, ASaveKeepsTheLadderAndTheRecordUnlessThePactChanges) {
  VantleConfig open_gate = set_up();
  open_gate.access.delayed_enabled = false;  // unprotected: every change passes
  struct Case {
    const char* name;
    std::function<void(ConfigPatch&)> patch;
    bool kept;
  } cases[] = {
      {"live text saved with the value it has", [](ConfigPatch& p) { p.a11y_live = true; }, true},
      {"a switch the engine does not read", [](ConfigPatch& p) { p.a11y_text = false; }, true},
      {"a new judge", [](ConfigPatch& p) { p.allow_message = false; }, true},
      {"the same intention with other blanks",
       [](ConfigPatch& p) { p.intention = "  Finish the chapter.\n"; }, true},
      {"a new intention", [](ConfigPatch& p) { p.intention = "Write the next one."; }, false},
      {"a new strictness", [](ConfigPatch& p) { p.strictness = Firmness::kStrict; }, false},
  };
  for (const Case& c : cases) {
    UpdateFixture f(open_gate);
    ASSERT_TRUE(f.vantle
                    ->with_engine([&](std::unique_ptr<engine::Engine>& e) {
                      ASSERT_TRUE(e);
                      for (const char* app : {"video", "game"}) {
                        engine::SignalDto s;
                        s.timestamp = 1'000;
                        s.type = "focus_change";
                        s.app = app;
                        (void)e->process_signal(s);
                      }
                    })
                    .ok());
    auto record = [&] {
      std::pair<std::uint8_t, std::size_t> r{0, 0};
      (void)f.vantle->with_engine([&](std::unique_ptr<engine::Engine>& e) {
        if (e) r = {e->state().current_rung, e->ledger().entries().size()};
      });
      return r;
    };
    ASSERT_EQ(record(), (std::pair<std::uint8_t, std::size_t>{2, 3})) << "two covers and one ended episode";
    ConfigPatch patch;
    c.patch(patch);
    auto r = f.vantle->update_config(patch);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    const auto expected =
        c.kept ? std::pair<std::uint8_t, std::size_t>{2, 3} : std::pair<std::uint8_t, std::size_t>{0, 0};
    EXPECT_EQ(record(), expected) << c.name;
  }
}

TEST(UpdateConfig, CompletingSetupLoadsTheConfiguredModelFirst) {
  VantleConfig c = set_up();
  c.setup_complete = false;
  c.decider = local_decider("nuvel-1.5-0.8b");
  UpdateFixture f(c);
  ConfigPatch patch;
  patch.setup_complete = true;
  ASSERT_TRUE(f.vantle->update_config(patch).ok());
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load nuvel-1.5-0.8b", "prepare nuvel-1.5-0.8b",
                                               "ensure nuvel-1.5-0.8b"}));
  EXPECT_TRUE(f.vantle->config().setup_complete);

  // A model that cannot be prepared stops the change.
  UpdateFixture g(c);
  g.vantle = nullptr;
  VantleOptions options;
  options.protection = &g.protection;
  VantleServices failing = testing_support::inert_vantle_services();
  failing.local_models.nuvel_load = [](const std::string&, const std::string&) -> base::Result<ModelHold> {
    return base::Error(
        "Selk could not check this page. Verify the model in Settings \xE2\x86\x92 Decision model.");
  };
  auto v = Vantle::open(g.dir.path(), failing, options);
  auto r = v->update_config(patch);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(v->config().setup_complete);
}

// The real model steps of a settings change, on a loader that counts the loads that read the
// files: the self-made decision model installed as "nuvel-1.5-2b" and the self-made classifier as
// the pinned image model, in the data folder.
TEST(UpdateConfig, OneChangeLoadsTheDecisionModelOnce) {
  base::testing::TempDir dir;
  NuvelLoaderOptions loader_options;
  NuvelCatalogEntry entry;
  entry.id = "nuvel-1.5-2b";
  entry.revision = "r";
  entry.size_label = "T";
  entry.embedding_width = 1024;
  for (size_t k = 0; k < 4; ++k) {
    const std::string name(kNuvelFileNames[k]);
    const std::string bytes =
        *base::read_file(base::onnx::testing::test_model("decision/" + name), 64u << 20);
    ASSERT_TRUE(base::write_file_atomically(base::join_path(dir.path(), entry.id + "/" + name), bytes).ok());
    entry.files[k] = {name, base::hex_lower(base::sha256(bytes)), bytes.size()};
  }
  loader_options.catalog.entries = {entry};  // in place of the build's own entry of that id
  loader_options.runtime_path = base::onnx::testing::runtime_path();
  // The new judge's worker finds the model on its own thread, after the change has answered: the
  // loader lives as long as the process, as the app's own does.
  static NuvelLoader* const shared_loader = new NuvelLoader(loader_options);
  NuvelLoader& loader = *shared_loader;
  ImageModelSetup image;
  image.runtime_path = base::onnx::testing::runtime_path();
  const std::string classifier = *base::read_file(base::onnx::testing::test_model("classifier.onnx"));
  image.pins = {"https://hub.example/onnx/image-safety-classifier-xs.onnx",
                base::hex_lower(base::sha256(classifier)), classifier.size()};
  ASSERT_TRUE(
      base::write_file_atomically(base::join_path(dir.path(), std::string(kImageModelFile)), classifier)
          .ok());

  testing_support::ReversingProtection protection;
  base::FakeClock clock;
  VantleConfig start = set_up();
  start.setup_complete = false;  // before set-up every proposal passes
  {
    VantleConfigStore store(dir.file("vantle.json"), protection);
    ASSERT_TRUE(store.save(start).ok());
  }
  VantleOptions options;
  options.clock = &clock;
  options.protection = &protection;
  JudgeServices judge_services;
  judge_services.on_device.image = image;
  judge_services.on_device.loader = &loader;
  VantleServices services = testing_support::inert_vantle_services();
  services.judges = vantle_judge_factory(judge_services);
  services.local_models = vantle_local_model_hooks(&loader, image);
  auto vantle = Vantle::open(dir.path(), std::move(services), std::move(options));

  ConfigPatch patch;
  patch.decider = local_decider("nuvel-1.5-2b");
  patch.cadence = Cadence{1000, true, 5};
  auto r = vantle->update_config(patch);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(loader.full_loads(), 1u)
      << "the load, the guideline check, the model check and the new judge share one";
  EXPECT_EQ(vantle->judge()->capabilities().label, "local:adaptive");
}

}  // namespace
}  // namespace selk::vantle
