#!/usr/bin/env bash
# selk-app on Linux under Xvfb: the time from the program's start to the first painted frame of the
# page (the window's contents change from one colour to the front end's), and the resident memory
# of the app's own process and of its web processes after 30 s with the window hidden. Run by
# `make bench` (scripts/bench.sh); needs Xvfb, xdotool and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../.."
app=${SELK_APP:-build/bench/app/platform/linux/selk-app}
[[ -x "$app" ]] || { echo "bench/app: $app was not built"; exit 0; }
for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "bench/app: $tool is missing (scripts/install-deps.sh desktop)"; exit 0; }
done
display=""
for n in $(seq 120 199); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { display=$n; break; }
done
home=$(mktemp -d)
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "${app_pid:-}" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 1 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=":$display"

start=$(date +%s%N)
XDG_DATA_HOME="$home" HOME="$home" "$app" 2>/dev/null &
app_pid=$!
window=""
for _ in $(seq 1 400); do
  window=$(xdotool search --name '^Selk Vantle$' 2>/dev/null | head -n 1 || true)
  if [[ -n "$window" ]]; then
    colours=$(import -window "$window" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)
    if [[ "$colours" -gt 2 ]]; then break; fi
  fi
  sleep 0.025
done
first_frame_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "selk-app: first frame of the page after ${first_frame_ms} ms (goal: 1000 ms)"

[[ -n "$window" ]] && xdotool windowunmap "$window" 2>/dev/null || true
sleep 30
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
echo "selk-app: own process $(( $(rss "$app_pid") / 1024 )) MB resident after 30 s hidden (goal: 60 MB)"
web=0
for child in $(pgrep -P "$app_pid" || true); do
  echo "  $(cat "/proc/$child/comm" 2>/dev/null || echo "?"): $(( $(rss "$child") / 1024 )) MB"
  web=$(( web + $(rss "$child") ))
done
echo "selk-app: web processes $(( web / 1024 )) MB resident together"
