#!/usr/bin/env bash
# The shield window under Wine on a screen of its own: it covers the screen dark, draws a long text
# word-wrapped in a centred column no wider than 900 pixels, draws an ampersand as it is, stays
# open through Alt+F4, and with an empty text shows the background only.
# Usage: shield_screen_test.sh <selk-guardian.exe> <prefix folder> <source folder>
set -uo pipefail
guardian=$1
source_dir=$3
for tool in xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool missing (scripts/install-deps.sh desktop)"; exit 1; }
done
convert=/usr/bin/convert
# shellcheck source=../../app/platform/windows/testing/xvfb_wine.sh
source "$source_dir/app/platform/windows/testing/xvfb_wine.sh"
xvfb_wine_start "$2" 1280x800 || exit 1
work=$(mktemp -d)
failed=0
fail() { echo "FAIL: $*"; failed=1; }

shield_pid=
# start_shield <text> <png>: waits until the window is mapped and painted (the background in all
# four corners, and some text unless the text is empty), a screenshot of it in <png>. A loaded
# machine paints late, so the wait is on the picture, bounded, not for a fixed time.
start_shield() {
  wine "$guardian" shield --text "$1" >/dev/null 2>&1 &
  shield_pid=$!
  local i
  for i in $(seq 150); do
    xdotool search --name '^Selk$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool search --name '^Selk$' >/dev/null 2>&1 || { fail "no shield window for \"$1\""; return 1; }
  for i in $(seq 75); do
    import -window root "$2"
    painted "$2" "$1" && return 0
    sleep 0.2
  done
  return 0  # the checks that follow say what is missing
}
stop_shield() {
  kill "$shield_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1
  wait "$shield_pid" 2>/dev/null
  wineserver -p
}
# "R,G,B" of one pixel, 0 to 255 each (a screenshot may be stored grey).
pixel() {
  "$convert" "$1" -crop "1x1+$2+$3" -format '%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]' info:
}
# "W H X Y" of the light pixels' bounding box, or nothing when there are none.
light_box() {
  "$convert" "$1" -colorspace gray -threshold 50% -format '%@' info: 2>/dev/null | tr 'x+' '  '
}
light_count() { "$convert" "$1" -colorspace gray -threshold 50% -format '%[fx:int(mean*w*h+0.5)]' info:; }
painted() {  # painted <png> <text>
  local corner
  for corner in "0 0" "1279 0" "0 799" "1279 799"; do
    # shellcheck disable=SC2086
    [[ "$(pixel "$1" $corner)" == "18,18,18" ]] || return 1
  done
  [[ -z "$2" ]] || (($(light_count "$1") > 10))
}

long="A & B: Selk Vantle is not running, so this screen stays covered until it is back. Ask the person who set it up."
if start_shield "$long" "$work/long.png"; then
  for corner in "0 0" "1279 0" "0 799" "1279 799"; do
    # shellcheck disable=SC2086
    colour=$(pixel "$work/long.png" $corner)
    [[ "$colour" == "18,18,18" ]] || fail "corner $corner is $colour, not 0x121212"
  done
  read -r w h x y <<<"$(light_box "$work/long.png")"
  echo "text box: ${w}x${h} at $x,$y"
  if [[ -z "${w:-}" || "$w" -ge 1280 ]]; then
    fail "no text drawn"
  else
    [[ "$w" -le 900 ]] || fail "the text is $w pixels wide, more than 900"
    [[ "$h" -gt 40 ]] || fail "the long text did not wrap (only $h pixels high)"
    centre=$((x + w / 2))
    middle=$((y + h / 2))
    ((centre > 640 - 40 && centre < 640 + 40)) || fail "the text is not centred across ($centre)"
    ((middle > 400 - 40 && middle < 400 + 40)) || fail "the text is not centred up and down ($middle)"
  fi
  # No window manager runs: give the shield the keyboard, then try to close it.
  window=$(xdotool search --name '^Selk$' | head -n 1)
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key alt+F4
  sleep 1.5
  kill -0 "$shield_pid" 2>/dev/null || fail "Alt+F4 ended the shield"
  xdotool search --name '^Selk$' >/dev/null 2>&1 || fail "Alt+F4 closed the shield window"
  stop_shield
fi

# A lone ampersand: a mnemonic prefix would draw nothing at all.
if start_shield "&" "$work/amp.png"; then
  count=$(light_count "$work/amp.png")
  echo "ampersand: $count light pixels"
  [[ "$count" -gt 10 ]] || fail "the ampersand was not drawn"
  stop_shield
fi

if start_shield "" "$work/empty.png"; then
  colours=$("$convert" "$work/empty.png" -unique-colors -format '%[fx:w]' info:)
  colour=$(pixel "$work/empty.png" 640 400)
  [[ "$colours" == 1 && "$colour" == "18,18,18" ]] || fail "an empty text shows $colours colours ($colour)"
  stop_shield
fi

[[ -n "${SELK_SHIELD_SHOT:-}" ]] && cp "$work/long.png" "$SELK_SHIELD_SHOT"
rm -rf "$work"
[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
