#!/usr/bin/env bash
# The main job of `make run`: the guardian's development run on this machine, then the desktop app
# beside it when there is a display; their state under build/linux/dev-root (kept from one run to
# the next: the app's settings in dev-root/app-data/com.selk.vantle), its DNS resolver on 127.0.0.1 port 15353
# (DNS_PORT=N make run for another; 0 lets the system choose). Port 5353 is not the default: the
# desktop's multicast-DNS responder holds it. The banner follows what the run reports: the address
# its resolver bound (dns-listen.json) or why it could not bind.
#
# A first run (no app folder yet) gets the demo: its settings, the development sensor's script and
# the demo decider on 127.0.0.1:15354 (scripts/demo/). FRESH=1 starts over without it: the
# development root is deleted and the app opens on its set-up wizard.
#
# Ctrl+C, SIGTERM and SIGHUP stop it in order: the app, then the run. Whatever ends the run, the app
# and the demo decider end with it. SELK_BUILD_DIR names another build folder (default build/linux).
set -euo pipefail
# A shell started without a terminal in the background ignores Ctrl+C's signal, and bash cannot
# trap a signal ignored at its start: start once more with the default dispositions.
if [[ -z "${SELK_RUN_SIGNALS_RESET:-}" ]]; then
  SELK_RUN_SIGNALS_RESET=1 exec env --default-signal=INT,QUIT,TERM,HUP "$0" "$@"
fi
unset SELK_RUN_SIGNALS_RESET
cd "$(dirname "$0")/.."
port=${DNS_PORT:-15353}
build=${SELK_BUILD_DIR:-$PWD/build/linux}
root="$build/dev-root"
prog="$build/guardian/selk-guardian"
app="$build/app/platform/linux/selk-app"
demo="$PWD/scripts/demo"
decider_port=15354
app_pid="" decider_pid=""
state="$root/ProgramData/Selk/Guardian/state"
listen_file="$state/dns-listen.json"
folder="$root/app-data/com.selk.vantle"

if [[ "${FRESH:-}" == 1 ]]; then
  echo "selk: FRESH=1: starting over without the demo ($root is deleted)"
  rm -rf "$root"
  mkdir -p "$folder"
fi

log=$(mktemp)
# Ends what the run started beside the guardian; the guardian itself is waited for below.
stop_beside() {
  if [[ -n "$app_pid" ]]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
  if [[ -n "$decider_pid" ]]; then
    kill -TERM "$decider_pid" 2>/dev/null || true
    wait "$decider_pid" 2>/dev/null || true
    decider_pid=""
  fi
}
trap 'stop_beside; rm -f "$log"' EXIT

# A file left by an earlier run would tell of a resolver that is not running.
rm -f "$listen_file"
echo "selk: starting the guardian's development run under $root"
# The copy of its log ignores the stop signals, so that the run's last lines still reach the
# console (or wherever the run's output goes when there is no terminal).
"$prog" run --dev --root "$root" --dns-port "$port" 2> >(trap '' INT TERM HUP; exec tee "$log" >&2) &
pid=$!
# The run handles the signals itself; the shell stops the app first, then passes the stop on to the
# run and waits for its ordered end.
stop() {
  stop_beside
  kill -INT "$pid" 2>/dev/null || true
}
trap stop INT TERM HUP

listen="" failure=""
for _ in $(seq 1 100); do
  if [[ -s "$listen_file" ]]; then
    listen=$(grep -o '"[^"]*"' "$listen_file" | head -n 1 | tr -d '"')
    break
  fi
  failure=$(grep -o 'the resolver could not start: .*' "$log" | head -n 1 || true)
  [[ -z "$failure" ]] || break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done

if [[ -n "$listen" ]]; then
  cat <<TEXT
selk: the guardian's resolver listens on $listen; ask it, for example:
    dig @${listen%:*} -p ${listen##*:} example.org
  queries are forwarded to the DNS servers listed in
    $state/upstreams.json
  when you create that file (a JSON array of IP addresses, asked on port 53), then to the
  built-in public resolvers.
  DNS filtering is paused in this build: every name is forwarded, blocked categories included.
  Ctrl+C stops it.
TEXT
elif [[ -n "$failure" ]]; then
  cat <<TEXT
selk: $failure
  the run goes on without a resolver; DNS_PORT=N make run picks another port (0: one the system
  chooses). Ctrl+C stops it.
TEXT
elif kill -0 "$pid" 2>/dev/null; then
  echo "selk: the run has not reported its resolver yet; Ctrl+C stops it."
fi

# The app, once the run has laid out its folders and named its pipe. Its own data folder is set for
# its process only.
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "selk: no display (DISPLAY is not set): the desktop app needs one; the guardian runs alone."
elif [[ ! -x "$app" ]]; then
  echo "selk: $app was not built (scripts/install-deps.sh desktop); the guardian runs alone."
else
  for _ in $(seq 1 100); do
    [[ -s "$root/pipe-name.txt" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  # A first run gets the demo: finished set-up, guidelines whose site rules block a site, the demo
  # decider, and the development sensor's script, which visits that site a few seconds in.
  if [[ ! -e "$folder" ]]; then
    mkdir -p "$folder"
    cp "$demo/vantle.json" "$demo/dev-sensor.jsonl" "$folder/"
    echo "selk: first run: the demo settings and sensor script are in $folder (FRESH=1 make run"
    echo "  starts over on the set-up wizard instead)"
  fi
  mkdir -p "$folder"
  # The demo decider answers at the address the demo's settings name, while they name it.
  if grep -q "127.0.0.1:$decider_port" "$folder/vantle.json" 2>/dev/null; then
    if command -v python3 >/dev/null 2>&1; then
      python3 "$demo/decider.py" --port "$decider_port" &
      decider_pid=$!
      echo "selk: the demo decider answers on 127.0.0.1:$decider_port: it allows every screen the site"
      echo "  rules leave open, and says so in its reason (no hosted decision model answers without a key)"
    else
      echo "selk: python3 is missing: the demo decider does not run, and Home reads \"Can't decide\""
    fi
  fi
  echo "selk: starting the desktop app (its settings in $folder)"
  echo "  it watches the script in $folder/dev-sensor.jsonl, not the screen; a cover comes up when the"
  echo "  script visits the blocked site."
  # The app reaches the run's guardian through the socket the run names (there is no default
  # endpoint on Linux).
  SELK_GUARDIAN_ENDPOINT="$(cat "$root/pipe-name.txt" 2>/dev/null)" XDG_DATA_HOME="$root/app-data" "$app" &
  app_pid=$!
fi

status=0
while :; do
  # A trapped signal ends the wait early; the run is waited for again until it has ended.
  if wait "$pid"; then status=0; else status=$?; fi
  kill -0 "$pid" 2>/dev/null || break
done
# The run has ended, by a signal to it, to this shell or by itself: the app goes with it.
stop_beside
exit "$status"
