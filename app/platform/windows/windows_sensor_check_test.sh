#!/usr/bin/env bash
# The Windows sensor under Wine on a screen of its own: it must report the check program's own
# coloured window in front, answer the session and guardian rows (and the accessibility row, since
# UI Automation cannot start under Wine), and capture one frame through GDI showing the colour
# where the window lies. With SELK_SENSOR_PNG set, the frame is kept there as a PNG.
# Usage: windows_sensor_check_test.sh <selk-sensor-check.exe> <prefix folder>
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
xvfb_wine_start "$2" 1024x768 || exit 1

raw=$(mktemp)
out=$(wine "$check" "$(winepath -w "$raw" 2>/dev/null)" 2>/dev/null | tr -d '\r')
rc=$?
echo "$out"
failed=0
expect() {  # expect <line pattern (extended regex)> <what>
  grep -qE "$1" <<<"$out" || { echo "FAIL: $2 (no line matching: $1)"; failed=1; }
}
[[ $rc -eq 0 ]] || { echo "FAIL: the check program exited with $rc"; failed=1; }
expect '^app: selk-sensor-check$' "the program's name from its file"
expect '^title: Selk sensor check$' "the window's title"
expect '^off desktop: no$' "on the desktop"
expect '^url: \(none\)$' "no address for the app's own window"
expect '^permission session: ' "the session row"
expect '^permission guardian: not granted: The Selk guardian service is not installed\.' "the guardian row"
expect '^permission accessibility: not granted: Windows needs no permission for this, but UI Automation did not start \(UI Automation is unavailable: ' "the accessibility row"
expect '^caps: focus=1 url=0 text=0 frames=1 keystrokes=1 text_events=0$' "the capabilities"
expect '^frames: 1$' "one frame"
expect '^frame 0: 1024x768$' "the screen's size"
expect '^centre: 200,30,40,255$' "the window's colour at its centre"
if [[ -n "${SELK_SENSOR_PNG:-}" ]] && command -v convert >/dev/null; then
  convert -size 1024x768 -depth 8 "rgba:$raw" "$SELK_SENSOR_PNG" && echo "frame written to $SELK_SENSOR_PNG"
fi
rm -f "$raw"
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
