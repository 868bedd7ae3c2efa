#!/usr/bin/env bash
# The main job of `make run`: the guardian's development run on this machine, then the desktop app
# beside it when there is a display; their state under build/linux/dev-root (kept from one run to
# the next: the app's settings in dev-root/app-data/com.selk.vantle), its DNS resolver on 127.0.0.1 port 15353
# (DNS_PORT=N make run for another; 0 lets the system choose). Port 5353 is not the default: the
# desktop's multicast-DNS responder holds it. The banner follows what the run reports: the address
# its resolver bound (dns-listen.json) or why it could not bind. Ctrl+C stops it in order.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${DNS_PORT:-15353}
root="$PWD/build/linux/dev-root"
prog="$PWD/build/linux/guardian/selk-guardian"
app="$PWD/build/linux/app/platform/linux/selk-app"
app_pid=""
state="$root/ProgramData/Selk/Guardian/state"
listen_file="$state/dns-listen.json"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# A file left by an earlier run would tell of a resolver that is not running.
rm -f "$listen_file"
echo "selk: starting the guardian's development run under $root"
# The copy of its log ignores Ctrl+C, so that the run's last lines still reach the console.
"$prog" run --dev --root "$root" --dns-port "$port" 2> >(trap '' INT TERM; exec tee "$log" >&2) &
pid=$!
# The run handles Ctrl+C itself; the shell stops the app first, then passes the stop on to the run
# and waits for its ordered end.
stop() {
  if [[ -n "$app_pid" ]]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
  kill -INT "$pid" 2>/dev/null || true
}
trap stop INT TERM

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
  (a JSON array of IP addresses, asked on port 53), then to the built-in public resolvers.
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
  folder="$root/app-data/com.selk.vantle"
  mkdir -p "$folder"
  # A first run gets the demo: finished set-up, guidelines whose site rules block a site, and the
  # development sensor's script, which visits that site a few seconds in.
  if [[ ! -e "$folder/vantle.json" ]]; then
    cp scripts/demo/vantle.json "$folder/vantle.json"
    [[ -e "$folder/dev-sensor.jsonl" ]] || cp scripts/demo/dev-sensor.jsonl "$folder/dev-sensor.jsonl"
    echo "selk: first run: the demo settings and sensor script are in $folder"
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
  # A trapped Ctrl+C ends the wait early; the run is waited for again until it has ended.
  if wait "$pid"; then status=0; else status=$?; fi
  kill -0 "$pid" 2>/dev/null || break
done
exit "$status"
