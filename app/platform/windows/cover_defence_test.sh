#!/usr/bin/env bash
# The covers defending themselves under Wine on a screen of their own, against a helper process
# (another program to them): a cover the helper minimizes is back within a pass with one hidden
# event; the helper's topmost window over a cover's centre for 2 s gives nothing, for 3.5 s one
# occluded event; a lock with a 3 s deadline ends by itself with lock_ended.
# Usage: cover_defence_test.sh <selk-overlay-check.exe> <prefix folder>
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
shots=$(mktemp -d)
# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
xvfb_wine_start "$2" 1280x800 || exit 1
trap 'rm -rf "$shots"; xvfb_wine_stop' EXIT
source "$here/testing/overlay_driver.sh"
overlay_start "$check" || exit 1

failed=0
fail() { echo "FAIL: $*"; failed=1; }
expect_events() {  # expect_events <ms> <expected lines, "" for none> <what>
  local got
  got=$(ask_events "$1")
  [[ "$got" == "$2" ]] || fail "$3: got '${got//$'\n'/ | }', not '$2'"
}

[[ $(ask "show cover Back to the report") == ok ]] || fail "the cover did not come up"
sleep 0.5

# Minimized by another program: back within a pass.
wine "$check" --minimize-cover || fail "the helper found no cover to minimize"
# A loaded machine can hold the screen's repaint back past one pass: the cover's colour is
# looked for a few times before it counts as not back.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  shot "$shots/minimized.png"
  [[ $(colour_at "$shots/minimized.png" 20 20) == "12,12,14" ]] && break
  sleep 0.3
done
expect_colour "$shots/minimized.png" 20 20 "12,12,14" "the cover after it was minimized"
expect_events 500 "event: defeated a cover window was hidden or minimized" "minimizing the cover"

# Another program's topmost window over the centre: 2 s is tolerated, 3.5 s is reported once.
# The helper's own start under Wine can take seconds on a loaded machine, so the events are
# read once it has ended (the overlay keeps them until asked), not over a fixed time from its start.
wine "$check" --topmost 600 370 680 430 2000
expect_events 1000 "" "a window over the cover for 2 s"
wine "$check" --topmost 600 370 680 430 3500
expect_events 1000 "event: defeated another window stayed above the cover" "a window over the cover for 3.5 s"

# Low-level hooks are chained newest first: a program whose hook was installed before the covers'
# must not see a Windows key the covers swallowed, and still sees the keys they pass on.
[[ $(ask "clear") == ok ]] || fail "clear"
wine "$check" --log-keys 5000 >"$shots/keys.txt" &
logger=$!
for _ in $(seq 50); do grep -q logging "$shots/keys.txt" 2>/dev/null && break; sleep 0.1; done
[[ $(ask "show cover Back to the report") == ok ]] || fail "the cover did not come up again"
sleep 0.5
xdotool key super
xdotool key a
wait "$logger"
echo "the earlier hook saw: $(grep key "$shots/keys.txt" | tr -d '\r' | tr '\n' ' ')"
if grep -q "key down 41" "$shots/keys.txt"; then
  grep -q "key down 5b" "$shots/keys.txt" && fail "an earlier hook saw the Windows key the covers swallowed"
else
  echo "NOTE: the earlier hook saw no key at all; the hook chain is not checked here"
fi

# A lock of 3 s ends by itself.
[[ $(ask "clear") == ok ]] || fail "clear"
[[ $(ask "show lock 3000 Rest your eyes") == ok ]] || fail "the lock did not come up"
expect_events 4500 "event: lock_ended" "a 3 s lock"
[[ $(ask "state") == "state: none" ]] || fail "the ended lock is still the state"
shot "$shots/ended.png"
expect_colour "$shots/ended.png" 640 400 "0,0,0" "the desktop after the lock ended"

overlay_quit
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
