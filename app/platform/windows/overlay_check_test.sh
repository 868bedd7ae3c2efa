#!/usr/bin/env bash
# The overlay thread under Wine on a screen of its own, judged by screenshots: a nudge is a white
# card at the top right with its title and text; a lock is a dark cover with its title, body and a
# countdown that changes from one second to the next; a click on a cover's button dismisses it with
# one event and clears the state.
# Usage: overlay_check_test.sh <selk-overlay-check.exe> <prefix folder> [folder for the screenshots]
set -uo pipefail
check=$1
here=$(cd "$(dirname "$0")" && pwd)
shots=${3:-$(mktemp -d)}
mkdir -p "$shots"
# shellcheck source=testing/xvfb_wine.sh
source "$here/testing/xvfb_wine.sh"
xvfb_wine_start "$2" 1280x800 || exit 1
source "$here/testing/overlay_driver.sh"
overlay_start "$check" || exit 1

failed=0
fail() { echo "FAIL: $*"; failed=1; }
expect_answer() {  # expect_answer <command> <answer>
  local got
  got=$(ask "$1")
  [[ "$got" == "$2" ]] || fail "'$1' answered '$got', not '$2'"
}

# A nudge: the card's right edge is 16 px from the screen's, its top 16 px down; 380 px wide.
expect_answer "show nudge Time to stretch your legs" "ok"
nudge_painted() { has_colour 1260 60 255,255,255 "$1" && has_ink 898 30 300 20 255,255,255 "$1"; }
shot_until "$shots/overlay-nudge.png" nudge_painted
expect_colour "$shots/overlay-nudge.png" 1260 60 "255,255,255" "the card's white, right of its text"
expect_colour "$shots/overlay-nudge.png" 1270 60 "0,0,0" "the desktop right of the card"
expect_colour "$shots/overlay-nudge.png" 870 60 "0,0,0" "the desktop left of the card"
expect_ink "$shots/overlay-nudge.png" 898 30 300 20 "the card's title"
expect_ink "$shots/overlay-nudge.png" 898 56 300 18 "the card's text"
expect_answer "state" "state: nudge Time to stretch your legs"

# A lock over the nudge: the cover takes the toast down.
expect_answer "show lock 90000 Take a short break" "ok"
read_layout lock "Take a short break" || fail "no layout of the lock"
lock_painted() {
  has_colour 0 0 12,12,14 "$1" && has_colour 1279 0 12,12,14 "$1" &&
    has_ink "${L_title[0]}" "${L_title[1]}" $((L_title[2] - L_title[0])) $((L_title[3] - L_title[1])) 12,12,14 "$1" &&
    has_ink "${L_lower[0]}" "${L_lower[1]}" $((L_lower[2] - L_lower[0])) $((L_lower[3] - L_lower[1])) 12,12,14 "$1"
}
shot_until "$shots/overlay-lock.png" lock_painted
for corner in "0 0" "1279 0" "0 799" "1279 799"; do
  # shellcheck disable=SC2086
  expect_colour "$shots/overlay-lock.png" $corner "12,12,14" "the cover's background at corner $corner"
done
expect_ink "$shots/overlay-lock.png" "${L_title[0]}" "${L_title[1]}" $((L_title[2] - L_title[0])) \
  $((L_title[3] - L_title[1])) "the lock's title" 12,12,14
expect_ink "$shots/overlay-lock.png" "${L_body[0]}" "${L_body[1]}" $((L_body[2] - L_body[0])) \
  $((L_body[3] - L_body[1])) "the lock's body" 12,12,14
crop="$((L_lower[2] - L_lower[0]))x$((L_lower[3] - L_lower[1]))+${L_lower[0]}+${L_lower[1]}"
a=$(convert "$shots/overlay-lock.png" -crop "$crop" +repage -format '%#' info:)
countdown_moved() { [[ -n "$a" && "$a" != "$(convert "$1" -crop "$crop" +repage -format '%#' info:)" ]]; }
shot_until "$shots/overlay-lock-later.png" countdown_moved || fail "the countdown did not change"
expect_ink "$shots/overlay-lock.png" "${L_lower[0]}" "${L_lower[1]}" $((L_lower[2] - L_lower[0])) \
  $((L_lower[3] - L_lower[1])) "the countdown" 12,12,14

# A cover in place of the lock, dismissed by its button.
expect_answer "show cover Back to the report" "ok"
sleep 1  # past the cover's key delay
read_layout cover "Back to the report" || fail "no layout of the cover"
bx=$(((L_button[0] + L_button[2]) / 2)) by=$(((L_button[1] + L_button[3]) / 2))
shot_until "$shots/overlay-cover.png" has_colour $((L_button[0] + 6)) "$by" 46,46,54
expect_colour "$shots/overlay-cover.png" $((L_button[0] + 6)) "$by" "46,46,54" "the button's face"
xdotool mousemove "$bx" "$by" click 1
got=$(ask_events 2000)
[[ "$got" == "event: dismissed" ]] || fail "the click gave '$got', not one dismissed event"
expect_answer "state" "state: none"
shot_until "$shots/overlay-gone.png" has_colour 640 400 0,0,0
expect_colour "$shots/overlay-gone.png" 640 400 "0,0,0" "the desktop after the dismissal"

# Clear with nothing up, and a quit with a cover up takes it down without an event.
expect_answer "clear" "ok"
expect_answer "show hold the judge is away" "ok"
overlay_quit
shot_until "$shots/overlay-after-quit.png" has_colour 640 400 0,0,0
expect_colour "$shots/overlay-after-quit.png" 640 400 "0,0,0" "the desktop after the program ended"

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
