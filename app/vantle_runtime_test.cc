#include "app/vantle_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/testing/temp_dir.h"
#include "vantle/runtime/testing/fake_device.h"
#include "vantle/runtime/vantle.h"

namespace selk::app {
namespace {

// The runtime opened with the app's own options (nothing stored yet, so nothing is judged and no
// settings file is written): "Show what Selk sees" keeps a JPEG of the screen, and the switch
// outlives a restart of the monitor.
TEST(AppVantleRuntime, ShowsWhatSelkSees) {
  base::testing::TempDir dir;
  std::shared_ptr<vantle::Vantle> v = vantle::Vantle::open(dir.path(), app_vantle_services());
  auto device = [] {
    auto sensor = std::make_unique<vantle::fakes::FakeSensor>();
    sensor->script([](vantle::fakes::FakeSensor::Script& s) {
      vantle::FocusContext focus;
      focus.app = "Browser";
      focus.app_id = "browser.exe";
      focus.title = "Page";
      s.focus = focus;
      s.frames = std::vector<vantle::CapturedFrame>{
          vantle::CapturedFrame{std::vector<std::uint8_t>(std::size_t{96} * 64 * 4, 90), 96, 64}};
    });
    return vantle::Device(std::move(sensor), std::make_unique<vantle::fakes::FakeEnforcer>(),
                          std::make_unique<vantle::fakes::FakeProtector>());
  };
  auto sink = std::make_shared<vantle::fakes::FakeSink>();
  auto wait_for_frame = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!v->current_frame() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return v->current_frame();
  };

  v->set_preview(true);
  ASSERT_TRUE(v->start_monitor(device(), sink).ok());
  std::optional<base::json::Value> frame = wait_for_frame();
  ASSERT_TRUE(frame) << "no preview frame was kept";
  const std::string jpeg = frame->as_object().find("jpeg")->as_string();
  EXPECT_EQ(jpeg.rfind("data:image/jpeg;base64,/9j/", 0), 0u) << jpeg.substr(0, 40);

  ASSERT_TRUE(v->start_monitor(device(), sink).ok());
  EXPECT_TRUE(v->preview_enabled()) << "the switch survives a restart";
  EXPECT_TRUE(wait_for_frame()) << "and the restarted monitor keeps frames";
  v->stop_monitor();
}

}  // namespace
}  // namespace selk::app
