// The development sensor's script file: any bytes are read into steps and problems without a
// crash, every step read keeps a frame colour that parses, and replaying the steps (the clock
// moved by each step's own wait) answers every sensor call.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/dev_sensor.h"
#include "base/testing/fake_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace selk;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  app::DevScript script = app::parse_dev_script(input);
  for (const app::DevStep& step : script.steps) {
    if (step.frame && !app::parse_colour(*step.frame)) std::abort();
  }
  for (const app::DevScriptProblem& p : script.problems) {
    if (p.line == 0 || p.reason.empty()) std::abort();
  }
  std::vector<std::uint64_t> waits;
  for (const app::DevStep& step : script.steps) waits.push_back(step.after_ms);
  base::FakeClock clock;
  app::DevSensor sensor(std::move(script), clock, true);
  for (std::uint64_t wait : waits) {
    (void)sensor.caps();
    (void)sensor.permissions();
    (void)sensor.focus();
    (void)sensor.screen_text({});
    (void)sensor.capture(64);
    (void)sensor.take_typed(wait % 2 == 0);
    (void)sensor.text_changed();
    clock.advance_ms(static_cast<std::int64_t>(wait % 10'000'000));
  }
  return 0;
}
