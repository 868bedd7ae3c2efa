#!/usr/bin/env bash
# The foreground readers under Wine on a screen of their own: with Wine's notepad in front, the probe
# must read its class, title, program path and name, the default input desktop, and one primary
# display of the screen's size.
# Usage: foreground_probe_test.sh <selk-foreground-probe.exe> <prefix folder>
set -uo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
xvfb_wine_start "$2" 1280x800 || exit 1

wine notepad >/dev/null 2>&1 &
out=$(wine "$probe" --wait-class Notepad --wait-ms 30000 | tr -d '\r')
rc=$?
echo "$out"
[[ $rc -eq 0 ]] || { echo "FAIL: notepad never came to the front"; exit 1; }

failed=0
expect() {  # expect <line pattern (extended regex)> <what>
  grep -qE "$1" <<<"$out" || { echo "FAIL: $2 (no line matching: $1)"; failed=1; }
}
expect '^class: Notepad$' "the class of notepad's window"
expect '^title: .*Notepad' "notepad's title"
expect '^exe: [A-Za-z]:\\.*\\notepad\.exe$' "notepad's program path"
expect '^app: .+$' "an application name"
expect '^on input desktop: yes$' "the default input desktop"
expect '^displays: 1$' "one display"
expect '^display 0: .* monitor 0,0-1280,800 work .* primary$' "the primary display of the screen's size"
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
