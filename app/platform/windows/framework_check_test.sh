#!/usr/bin/env bash
# The framework layer's Windows form under Wine on a screen of its own: the check program's lines
# (see framework_check_main.cc) must show the main window's title, size and minimum size, the tray
# menu's 13 entries before and after the changes, the menu handler's click, the line and message
# box of a window without its web view, the close that hides, and the app-data folder under the
# prefix's roaming folder; the program must end through the quit item with code 0.
# Usage: framework_check_test.sh <selk-framework-check.exe> <prefix folder>
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
# A screen large enough for the window at 150 % as well.
xvfb_wine_start "$2" 2400x1600 || exit 1
# The prefix is shared: a DPI left behind by a run that was killed must not stay.
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1

out=$(timeout 120 wine "$check" 2>/dev/null | tr -d '\r')
rc=${PIPESTATUS[0]}
echo "$out"
failed=0
expect() {  # expect <line (fixed text)> <what>
  grep -qxF -- "$1" <<<"$out" || { echo "FAIL: $2 (no line: $1)"; failed=1; }
}
[[ $rc -eq 0 ]] || { echo "FAIL: the check program exited with $rc"; failed=1; }
grep -q '^FAIL' <<<"$out" && failed=1
expect 'title: Selk Vantle' "the window's title"
expect 'visible at start: no' "the window opens hidden"
expect 'dpi: 96' "the screen's DPI"
expect 'client: 1024x720' "the window's size"
expect 'client at the smallest: 380x600' "the window's minimum size"
n=1
entries=(
  '1000 Starting… (disabled)' '1001 Judge: — (disabled)' '1002 Not connected to a household (disabled)'
  'separator' '1004 Open Selk Vantle (enabled)' '1005 Settings… (enabled)' 'separator'
  '1007 Pause for 15 minutes (enabled)' '1008 Pause for 1 hour (enabled)' '1009 Resume monitoring (disabled)'
  '1010 Check for updates now (disabled)' 'separator' '1012 Quit Selk Vantle (enabled)'
)
expect 'left click entries: 13' "the menu on a left click"
expect 'right click entries: 13' "the menu on a right click"
for e in "${entries[@]}"; do
  expect "left click $n: $e" "entry $n as built"
  n=$((n + 1))
done
expect 'right click 1: 1000 Monitoring (disabled)' "a text changed through its item"
expect 'right click 10: 1009 Resume monitoring (enabled)' "an item enabled through its handle"
expect 'right click 13: 1012 Quit Selk Vantle (disabled)' "an item disabled through its handle"
expect 'right click 5: 1004 Open Selk Vantle (enabled)' "an unchanged item"
expect 'menu event: open' "the open click reaching the handler"
grep -qx 'menu event: quit' <<<"$(sed -n '/^menu event: open$/,/^app data:/p' <<<"$out")" &&
  { echo "FAIL: a click on the disabled quit item reached the handler"; failed=1; }
line='selk: the window cannot show Selk Vantle: '
grep -qE "^line: ${line}.*WebView2Loader\.dll: " <<<"$out" || { echo "FAIL: the web view's line"; failed=1; }
grep -qE "^message box: ${line}.*WebView2Loader\.dll: " <<<"$out" || { echo "FAIL: the message box"; failed=1; }
expect 'visible after show: no' "no empty window instead of the page"
expect 'after close: hidden' "closing hides the window"
roaming=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
expect "app data: ${roaming}\\com.selk.vantle" "the app-data folder"
unix=$(winepath -u "${roaming}" 2>/dev/null)
[[ "$unix" == "$WINEPREFIX"/* ]] || { echo "FAIL: the roaming folder $unix is not in the prefix"; failed=1; }
expect 'menu event: quit' "the quit item"

# At 144 DPI (150 %) the window's logical sizes scale with it.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1; wineserver -p
scaled=$(timeout 120 wine "$check" sizes 2>/dev/null | tr -d '\r')
scaled_rc=${PIPESTATUS[0]}
wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
echo "$scaled"
[[ $scaled_rc -eq 0 ]] || { echo "FAIL: the run at 144 DPI exited with $scaled_rc"; failed=1; }
for line in 'dpi: 144' 'client: 1536x1080' 'client at the smallest: 570x900'; do
  grep -qxF -- "$line" <<<"$scaled" || { echo "FAIL: at 144 DPI (no line: $line)"; failed=1; }
done
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
