#!/usr/bin/env bash
# Keystroke capture under Wine on a screen of its own: keys typed with xdotool into the check
# program's plain field must come back as typed text, and none typed into its password field.
# Usage: key_capture_check_test.sh <selk-key-capture-check.exe> <prefix folder>
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v xdotool >/dev/null || { echo "xdotool missing (scripts/install-deps.sh desktop)"; exit 1; }
# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
xvfb_wine_start "$2" 1024x768 || exit 1

out=$(mktemp)
wine "$check" >"$out" 2>/dev/null &
program=$!

type_when_ready() {  # type_when_ready <phase>
  local i
  for i in $(seq 300); do
    grep -q "^ready $1" "$out" && break
    sleep 0.1
  done
  grep -q "^ready $1" "$out" || return 1
  sleep 0.5
  # No window manager runs, so nothing gives the window the X input focus but us.
  local window
  window=$(xdotool search --name '^Selk key capture check$' 2>/dev/null | head -n 1)
  [[ -n "$window" ]] && xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool type --delay 60 abc
  xdotool key --delay 60 BackSpace
  xdotool type --delay 60 d
  xdotool key --delay 60 Return
}
type_when_ready plain || echo "FAIL: the plain phase never became ready"
type_when_ready password || echo "FAIL: the password phase never became ready"
wait "$program"
rc=$?
tr -d '\r' <"$out"
failed=0
grep -qx 'typed plain: abd\\n' <(tr -d '\r' <"$out") || { echo "FAIL: the plain field's keys"; failed=1; }
grep -qx 'typed password: (none)' <(tr -d '\r' <"$out") || { echo "FAIL: keys recorded in the password field"; failed=1; }
[[ $rc -eq 0 ]] || { echo "FAIL: the check program exited with $rc"; failed=1; }
rm -f "$out"
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
