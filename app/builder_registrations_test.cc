#include "app/builder_registrations.h"

#include <gtest/gtest.h>

#include "app/testing/fake_framework.h"

namespace selk::app {
namespace {

using testing::FakeApp;
using testing::Journal;

// A form's builder with nothing of its own: run() only starts what was registered.
class BareBuilder final : public RegisteringBuilder {
 public:
  base::Status run(AppConfig) override { return base::ok_status(); }
  using RegisteringBuilder::take_registrations;
};

base::Status step(Journal& journal, std::string line, bool fails) {
  journal.add(line);
  if (fails) return base::Error(line + " failed");
  return base::ok_status();
}

TEST(BuilderRegistrationsTest, StartOrderAndWhereAFailureStopsIt) {
  struct Case {
    const char* name;
    std::string failing;  // the step that fails, if any
    bool has_setup;
    bool has_started;
    std::vector<std::string> steps;
    std::string error;  // empty: started
  };
  const Case cases[] = {
      {"all", "", true, true, {"plugin a", "plugin b", "show", "setup", "started"}, ""},
      {"no hooks", "", false, false, {"plugin a", "plugin b", "show"}, ""},
      {"first plugin", "plugin a", true, true, {"plugin a"}, "valid plugin"},
      {"second plugin", "plugin b", true, true, {"plugin a", "plugin b"}, "valid plugin"},
      {"setup",
       "setup",
       true,
       true,
       {"plugin a", "plugin b", "show", "setup"},
       "error encountered during setup hook: setup failed"},
  };
  for (const Case& c : cases) {
    auto app = std::make_shared<FakeApp>();
    Journal& journal = app->journal;
    BareBuilder builder;
    for (std::string name : {"a", "b"}) {
      builder.plugin(name, [&journal, &c, name](App&) {
        return step(journal, "plugin " + name, c.failing == "plugin " + name);
      });
    }
    if (c.has_setup) {
      builder.setup([&journal, &c, app](std::shared_ptr<App> given) {
        EXPECT_EQ(given, app);
        return step(journal, "setup", c.failing == "setup");
      });
    }
    std::function<void(std::shared_ptr<App>)> started;
    if (c.has_started) started = [&journal](std::shared_ptr<App>) { journal.add("started"); };

    auto show = [&journal] { journal.add("show"); };
    base::Status s = start_built_app(app, builder.take_registrations(), show, started);
    EXPECT_EQ(journal.lines(), c.steps) << c.name;
    EXPECT_EQ(s.ok() ? "" : s.error().message(), c.error) << c.name;
  }
}

TEST(BuilderRegistrationsTest, AWindowEventReachesTheHandlerThatMayKeepTheWindow) {
  FakeApp app;
  Window& window = app.add_window("main");
  BareBuilder builder;
  WindowEvent unhandled{WindowEventKind::kCloseRequested};
  builder.take_registrations().window_event(window, unhandled);
  EXPECT_FALSE(unhandled.prevent_close);

  builder.on_window_event([](Window& w, WindowEvent& e) { e.prevent_close = w.label() == "main"; });
  BuilderRegistrations reg = builder.take_registrations();
  WindowEvent close{WindowEventKind::kCloseRequested};
  reg.window_event(window, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(builder.take_registrations().window_handler);  // taken, not copied
}

}  // namespace
}  // namespace selk::app
