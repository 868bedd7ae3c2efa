#!/usr/bin/env bash
# The web view host inside the Win32 framework under Wine, against the fake WebView2 runtime beside
# the check program (see webview_check_dev_main.cc): what it sets up, the assets it serves, the
# navigations and windows it refuses, the page calls and events it carries.
# Usage: webview_check_test.sh <selk-webview-check.exe> <prefix folder>
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
xvfb_wine_start "$2" 1280x800 || exit 1

out=$(timeout 120 wine "$check" 2>/dev/null | tr -d '\r')
rc=${PIPESTATUS[0]}
echo "$out"
failed=0
expect() {  # expect <line (fixed text)> <what>
  grep -qxF -- "$1" <<<"$out" || { echo "FAIL: $2 (no line: $1)"; failed=1; }
}
[[ $rc -eq 0 ]] || { echo "FAIL: the check program exited with $rc"; failed=1; }
grep -q '^FAIL' <<<"$out" && failed=1
grep -qE '^script: [0-9]+ characters, defines selkBridge$' <<<"$out" || { echo "FAIL: the bridge script"; failed=1; }
[[ $(grep -c '^script: ' <<<"$out") -eq 1 ]] || { echo "FAIL: not exactly one script"; failed=1; }
expect 'filter: https://app.selk.invalid/*' "the resource filter on the app's origin"
expect 'navigate: https://app.selk.invalid/index.html' "the first page"
roaming=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
expect "user data: ${roaming}\\com.selk.vantle\\WebView2" "the runtime's profile under the app data"
expect 'settings: web messages 1, dev tools 0, host objects 0, status bar 0' "the view's settings"
expect 'bounds: 1024x720' "the view fills the window"
expect 'visible: 1' "the view is visible"
csp="Content-Security-Policy: default-src 'self'; script-src 'self' 'wasm-unsafe-eval';"
grep -qF "resource https://app.selk.invalid/: 200 Content-Type: text/html; charset=utf-8||$csp" <<<"$out" ||
  { echo "FAIL: the index page's headers"; failed=1; }
grep -qF "resource https://app.selk.invalid/settings/access?x=1: 200 Content-Type: text/html" <<<"$out" ||
  { echo "FAIL: a route of the front end"; failed=1; }
[[ $(grep -c '^  body is index.html: yes$' <<<"$out") -eq 2 ]] || { echo "FAIL: the served bytes"; failed=1; }
expect 'resource https://app.selk.invalid/assets/missing.js: 404 Content-Type: text/plain' "a missing asset"
expect 'resource https://example.com/: 404 Content-Type: text/plain' "another origin is not served"
expect 'navigation to https://app.selk.invalid/monitor: allowed' "a page of the app"
expect 'navigation to https://example.com/: cancelled' "another origin"
expect 'navigation to selk://app/: cancelled' "another scheme"
expect 'new window: refused' "new windows"
expect 'posted after calls: {"error":"Command nope not found","id":2,"ok":false}' "an unknown command"
expect 'posted after calls: {"error":"a bridge message names no command","id":3,"ok":false}' "a bad call"
expect "posted after calls: {\"error\":\"the bridge answers only the app's own page\",\"id\":4,\"ok\":false}" "another origin's call"
expect 'posted after calls: {"id":1,"ok":true,"value":{"a":"ü"}}' "an answer from another thread"
[[ $(grep -c '^posted after calls: ' <<<"$out") -eq 4 ]] || { echo "FAIL: not exactly four answers"; failed=1; }
expect 'posted after emit: {"event":"vantle://navigate","payload":"/settings"}' "an event"
expect 'visible after show: yes' "the window shows its page"
expect 'after resize bounds: 800x640' "the view follows the window"
expect 'line: selk: refused to leave the app for https://example.com/' "the refusal's line"

# The loader without its runtime.
missing=$(timeout 120 wine "$check" no-runtime 2>/dev/null | tr -d '\r')
missing_rc=${PIPESTATUS[0]}
echo "$missing"
[[ $missing_rc -eq 0 ]] || { echo "FAIL: the run without a runtime exited with $missing_rc"; failed=1; }
sentence='selk: the window cannot show Selk Vantle: Selk Vantle needs the Microsoft Edge WebView2 Runtime to show its window: install it from https://go.microsoft.com/fwlink/p/?LinkId=2124703, then open Selk Vantle again; the tray icon works meanwhile (the WebView2 runtime did not start (0x80070002))'
for line in "line: $sentence" "message box: $sentence"; do
  grep -qxF -- "$line" <<<"$missing" || { echo "FAIL: without a runtime (no line: $line)"; failed=1; }
done
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
