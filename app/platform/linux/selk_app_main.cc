// selk-app on Linux: the development form of the Windows app, on GTK and WebKitGTK. Takes no
// argument but --help.
#include <cstdio>
#include <string_view>

#include "app/platform/linux/dev_runtime.h"
#include "app/platform/linux/gtk_framework.h"
#include "app/startup.h"

std::span<const selk::app::Asset> embedded_asset_list();

namespace {

constexpr char kUsage[] =
    "usage: selk-app\n"
    "  The desktop app's development form on Linux: the window \"Selk Vantle\", the tray and the\n"
    "  monitor, which replays the development sensor's script dev-sensor.jsonl from its settings\n"
    "  folder instead of reading the screen. It needs a display.\n"
    "  Its settings folder: $XDG_DATA_HOME/com.selk.vantle (else ~/.local/share/com.selk.vantle).\n"
    "  The guardian it links to: SELK_GUARDIAN_ENDPOINT, a development run's socket (named in the\n"
    "  run's pipe-name.txt); without it the app keeps its own gate.\n"
    "  `make run` starts it beside the guardian's development run, with the demo on a first run.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace selk::app;
  if (argc > 1) {
    const std::string_view arg = argv[1];
    const bool help = argc == 2 && (arg == "--help" || arg == "-h");
    if (!help) std::fprintf(stderr, "selk-app: unknown argument %s\n", argv[1]);
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  linux_form::GtkOptions options{AssetTable(embedded_asset_list()), false, nullptr};
  auto builder = linux_form::make_gtk_builder(std::move(options));
  return run(*builder, linux_form::dev_startup_hooks());
}
