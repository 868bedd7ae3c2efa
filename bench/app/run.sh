#!/usr/bin/env bash
# selk-app on Linux under Xvfb, on an app-data folder whose set-up is complete (the demo settings and
# a sensor script that stays on an editor), so that the window opens on Home:
# - the time from the program's start to the first painted frame of the page (the window's contents
#   change from one colour to the front end's), for the first start in a fresh home folder (no font,
#   web or shader caches yet) and for the start after it;
# - after 30 s with the window hidden, the resident memory of the app's own process (with the part
#   no other process shares, and the part that is the system's graphics and web libraries) and of its
#   web processes.
# The machine's load is printed beside the figures: on a shared machine they follow it.
# Run by `make bench` (scripts/bench.sh); needs Xvfb, xdotool and ImageMagick.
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
app_pid=""
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "${app_pid:-}" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 1 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done
export DISPLAY=":$display"
folder="$home/com.selk.vantle"
mkdir -p "$folder"
cp scripts/demo/vantle.json "$folder/vantle.json"
head -n 1 scripts/demo/dev-sensor.jsonl >"$folder/dev-sensor.jsonl"

window=""
# Starts the app; sets app_pid, window and first_frame_ms.
start_app() {
  local start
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
}
stop_app() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

load() { cut -d' ' -f1 /proc/loadavg; }
start_app
echo "selk-app: first frame of Home after ${first_frame_ms} ms on the first start (load $(load))"
stop_app
start_app
echo "selk-app: first frame of Home after ${first_frame_ms} ms on the next start (goal: 1000 ms; load $(load))"

[[ -n "$window" ]] && xdotool windowunmap "$window" 2>/dev/null || true
sleep 30
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# kB of the process's resident pages: those no other process shares, and those of the graphics and
# web libraries (Mesa's software renderer and its LLVM, WebKit, JavaScriptCore, GTK).
private_kb() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
libraries_kb() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {lib = ($6 ~ /(libLLVM|_dri\.so|libgallium|libwebkit2gtk|libjavascriptcoregtk|libgtk-3|libgdk-3)/)}
       lib && /^Rss:/ {s += $2} END {print s + 0}' "/proc/$1/smaps" 2>/dev/null || echo 0
}
echo "selk-app: own process $(( $(rss "$app_pid") / 1024 )) MB resident after 30 s hidden (goal: 60 MB; load $(load))"
echo "  of which $(( $(private_kb "$app_pid") / 1024 )) MB shared with no other process, $(( $(libraries_kb "$app_pid") / 1024 )) MB the graphics and web libraries"
web=0
for child in $(pgrep -P "$app_pid" || true); do
  echo "  $(cat "/proc/$child/comm" 2>/dev/null || echo "?"): $(( $(rss "$child") / 1024 )) MB"
  web=$(( web + $(rss "$child") ))
done
echo "selk-app: web processes $(( web / 1024 )) MB resident together"
