// The framework layer's Linux form: GTK 3 windows, each showing a WebKitGTK 4.1 web view of the
// embedded front end on the app's own "selk" scheme, the page bridge, and a tray as an application
// indicator. It runs the Windows app's shell on a Linux desktop for development and tests.
//
// The page reaches the shell only through the bridge object `selkBridge` (injected before any page
// script): `invoke(command, args)` posts to a script message handler whose reply is the page's
// promise; events reach the page's listeners through script evaluation. The view refuses to
// navigate away from the app's own scheme, and the bridge answers only the app's own page.
#pragma once

#include <functional>
#include <memory>

#include "app/asset_table.h"
#include "app/framework.h"

namespace selk::app::linux_form {

struct GtkOptions {
  AssetTable assets;
  // The development program for WebDriver: the web context allows automation and the view is
  // created "controlled by automation" and handed to the driver's session.
  bool automation = false;
  // Called on the event loop once the set-up step succeeded (the WebDriver program's test hook).
  std::function<void(std::shared_ptr<App> app)> on_started;
};

// The builder of the Linux form. `run` initialises GTK on the calling thread (which becomes the
// event loop), builds the windows and the tray, runs the set-up hook and then the loop; it returns
// only when the start failed.
std::unique_ptr<Builder> make_gtk_builder(GtkOptions options);

// The script injected into every page before its own scripts: defines `selkBridge`.
extern const char kBridgeScript[];

}  // namespace selk::app::linux_form
