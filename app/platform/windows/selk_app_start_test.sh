#!/usr/bin/env bash
# selk-app.exe under Wine on a screen of its own, with an app-data folder whose set-up is complete:
# it must write its start lines (the guardian link's, and the web view's: no loader is beside the
# program here), start monitoring over the Windows sensor (its monitor thread appears), and end
# with exit code 0 when the tray's quit item is clicked. The program must import only system
# DLLs (the web view's loader is loaded at run time).
# Usage: selk_app_start_test.sh <selk-app.exe> <selk-app-probe.exe> <objdump> <prefix folder>
set -uo pipefail
app=$1
probe=$2
objdump=$3
here=$(cd "$(dirname "$0")" && pwd)
failed=0

imports=$("$objdump" -p "$app" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
echo "imports: $(tr '\n' ' ' <<<"$imports")"
system='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|version|wtsapi32|d3d11|dxgi|ws2_32|bcrypt|crypt32|wintrust|winhttp|msvcrt|dwmapi|comctl32|uxtheme|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r dll; do
  [[ -z "$dll" ]] && continue
  grep -qE "$system" <<<"$dll" || { echo "FAIL: selk-app.exe imports $dll"; failed=1; }
done <<<"$imports"
grep -qi webview2 <<<"$imports" && { echo "FAIL: the web view's loader is linked, not loaded"; failed=1; }

# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
xvfb_wine_start "$4" 1280x800 || exit 1
roaming=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
[[ -n "$roaming" && "$roaming" == "$WINEPREFIX"/* ]] || { echo "FAIL: the roaming folder '$roaming' is not in the prefix"; exit 1; }
data="$roaming/com.selk.vantle"
rm -rf "$data"
mkdir -p "$data"
printf '{"version": 1, "setup_complete": true}\n' >"$data/vantle.json"

err=$(mktemp)
timeout 120 wine "$app" 2>"$err" >/dev/null &
pid=$!
probe_out=$(timeout 60 wine "$probe" 2>/dev/null | tr -d '\r')
probe_rc=$?
wait "$pid"
rc=$?
lines=$(tr -d '\r' <"$err")
rm -f "$err"
echo "$lines"
echo "$probe_out"
[[ $probe_rc -eq 0 ]] || { echo "FAIL: the probe exited with $probe_rc"; failed=1; }
[[ $rc -eq 0 ]] || { echo "FAIL: selk-app.exe exited with $rc"; failed=1; }
grep -qE '^selk: .*; the local gate stays$' <<<"$lines" || { echo "FAIL: the guardian line"; failed=1; }
grep -qE '^selk: the window cannot show Selk Vantle: Selk Vantle needs the Microsoft Edge WebView2 Runtime to show its window: install it from https://go\.microsoft\.com/fwlink/p/\?LinkId=2124703, then open Selk Vantle again; the tray icon works meanwhile \(.*WebView2Loader\.dll: .*\(os error 126\)\)$' <<<"$lines" ||
  { echo "FAIL: the web view's line"; failed=1; }
grep -q 'monitor autostart failed' <<<"$lines" && { echo "FAIL: monitoring did not start"; failed=1; }
grep -qE '^threads: .*selk-monitor' <<<"$probe_out" || { echo "FAIL: no monitor thread"; failed=1; }
grep -qE '^threads: .*selk-tray' <<<"$probe_out" || { echo "FAIL: no tray refresh thread"; failed=1; }
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
