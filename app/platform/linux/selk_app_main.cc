// selk-app on Linux: the development form of the Windows app, on GTK and WebKitGTK. Reads no
// argument.
#include "app/platform/linux/dev_runtime.h"
#include "app/platform/linux/gtk_framework.h"
#include "app/startup.h"

std::span<const selk::app::Asset> embedded_asset_list();

int main() {
  using namespace selk::app;
  linux_form::GtkOptions options{AssetTable(embedded_asset_list()), false, nullptr};
  auto builder = linux_form::make_gtk_builder(std::move(options));
  return run(*builder, linux_form::dev_startup_hooks());
}
