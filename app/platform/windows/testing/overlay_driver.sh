# Sourced by the overlay's screen tests (after xvfb_wine.sh): runs selk-overlay-check as a
# coprocess, asks it one line at a time, and judges screenshots of the Xvfb screen.
#   overlay_start <exe>; ask <command> (prints the answer); ask_events <ms> (prints the events, one a
#   line); read_layout <mode> <body> (sets L_title, L_body, L_lower, L_button to L T R B);
#   shot <png>; expect_colour <png> <x> <y> <r,g,b> <what>; expect_ink <png> <x> <y> <w> <h> <what>
#   [background r,g,b]; overlay_quit. expect_* call `fail` (the test's) on a mismatch.
#   within <seconds> <command...>: the command again every 0.2 s until it succeeds (status 1 when
#   it never did); shot_until <png> <predicate...>: screenshots into <png> until the predicate
#   (has_colour or has_ink, or a function of the test's, given the png as its last word) holds, at most 15 s. A loaded machine
#   paints late, so the tests wait on what they then check rather than for a fixed time.

overlay_start() {
  # With no window manager on the test screen, Wine would wait 2 s for one on every cover it
  # hides; windows of the check program are left unmanaged instead (this program only).
  wine reg add 'HKCU\Software\Wine\AppDefaults\selk-overlay-check.exe\X11 Driver' /v Managed /t REG_SZ \
    /d N /f >/dev/null 2>&1 || true
  coproc OVERLAY { wine "$1" 2>"${OVERLAY_STDERR:-/dev/null}"; }
  OVERLAY_PID_KEEP=$OVERLAY_PID
}

ask() {
  echo "$1" >&"${OVERLAY[1]}"
  local line
  IFS= read -r -t 20 line <&"${OVERLAY[0]}" || { echo "(no answer)"; return 1; }
  echo "${line%$'\r'}"
}

ask_events() {
  echo "events $1" >&"${OVERLAY[1]}"
  local line
  while IFS= read -r -t 30 line <&"${OVERLAY[0]}"; do
    line=${line%$'\r'}
    [[ "$line" == "events: done" ]] && return 0
    echo "$line"
  done
  echo "(no end of events)"
  return 1
}

read_layout() {
  echo "layout $1 $2" >&"${OVERLAY[1]}"
  local name line i
  for i in 1 2 3 4; do
    IFS= read -r -t 20 line <&"${OVERLAY[0]}" || return 1
    line=${line%$'\r'}
    name=${line%%:*}
    case "$name" in
      title | body | lower | button) read -r -a "L_$name" <<<"${line#*: }" ;;
      *) echo "layout: $line" >&2; return 1 ;;
    esac
  done
}

overlay_quit() {
  echo "quit" >&"${OVERLAY[1]}"
  wait "$OVERLAY_PID_KEEP" 2>/dev/null || true
}

shot() { import -window root "$1" 2>/dev/null; }

within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

shot_and() {  # shot_and <png> <predicate> <args...>: one screenshot, then the predicate on it
  local png=$1
  shift
  shot "$png" && "$@" "$png"
}

shot_until() {
  local png=$1
  shift
  within 15 shot_and "$png" "$@"
}

colour_at() {  # colour_at <png> <x> <y>: "r,g,b"
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# Predicates with the png last, for shot_until: has_colour <x> <y> <r,g,b> <png>;
# has_ink <x> <y> <w> <h> <background r,g,b> <png>.
has_colour() { [[ "$(colour_at "$4" "$1" "$2")" == "$3" ]]; }
has_ink() { (($(ink_count "$6" "$1" "$2" "$3" "$4" "$5") > 0)); }

expect_colour() {
  local got
  got=$(colour_at "$1" "$2" "$3")
  [[ "$got" == "$4" ]] || fail "$5: ($2,$3) is $got, not $4"
}

ink_count() {  # ink_count <png> <x> <y> <w> <h> <background r,g,b>: pixels of another colour
  local other
  other=$(convert "$1" -crop "$4x$5+$2+$3" +repage -fill black -opaque "rgb($6)" -fill white +opaque black \
    -format '%[fx:int(mean*w*h+0.5)]' info:)
  echo "${other:-0}"
}

# Ink: the area holds some colour other than its background (text was drawn there).
expect_ink() {
  (($(ink_count "$1" "$2" "$3" "$4" "$5" "${7:-255,255,255}") > 0)) || fail "$6: no ink in $4x$5 at ($2,$3)"
}
