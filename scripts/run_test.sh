#!/usr/bin/env bash
# `make run`'s script started as it is without a terminal: in a session of its own, its input from
# /dev/null, Ctrl+C's signal ignored (as a background job of a non-interactive shell has it). A
# stand-in for the app records what it was started with. Each way of ending the run (SIGINT or
# SIGHUP to the script, SIGINT to the guardian) must end the guardian, the app and the script, and
# the guardian's last log line must still reach the run's output. A first run gets the demo; FRESH=1
# starts over without it. Every wait is bounded.
#   run_test.sh GUARDIAN
set -uo pipefail
guardian_prog=$(readlink -f "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
run_pid=""
cleanup() {
  [[ -z "$run_pid" ]] || kill -9 "$run_pid" 2>/dev/null
  for f in "$work"/*/app.pid; do [[ -s "$f" ]] && kill -9 "$(cat "$f")" 2>/dev/null; done
  # A guardian a failed case left behind: its pid is in the name of the socket it serves.
  for f in "$work"/*/dev-root/pipe-name.txt; do
    [[ -s "$f" ]] && kill -9 "$(sed -n 's/.*selk-guardian-dev-\([0-9]*\)\.sock$/\1/p' "$f")" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# wait_gone PID SECONDS: true once the process has ended.
wait_gone() {
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# A build folder of the case's own: the real guardian, a stand-in app that notes its pid and the
# files of its settings folder, then waits to be stopped.
make_build() {
  local build=$1
  mkdir -p "$build/guardian" "$build/app/platform/linux"
  ln -s "$guardian_prog" "$build/guardian/selk-guardian"
  cat >"$build/app/platform/linux/selk-app" <<SH
#!/usr/bin/env bash
ls "\$XDG_DATA_HOME/com.selk.vantle" >"$build/app.files"
echo "\$SELK_GUARDIAN_ENDPOINT" >"$build/app.endpoint"
echo \$\$ >"$build/app.pid"
exec sleep 600
SH
  chmod +x "$build/app/platform/linux/selk-app"
}

# start_run BUILD [VAR=VALUE...]: the script detached, its output in BUILD/out; sets run_pid.
start_run() {
  local build=$1
  shift
  env "$@" DNS_PORT=0 DISPLAY=:selk-test SELK_BUILD_DIR="$build" \
    bash -c 'trap "" INT QUIT; exec setsid "$0"' "$repo/scripts/run.sh" </dev/null >"$build/out" 2>&1 &
  run_pid=$!
  for _ in $(seq 300); do
    [[ -s "$build/app.pid" ]] && return 0
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "$(basename "$build"): the run did not start the app"
  cat "$build/out"
  return 1
}

# stop_case NAME HOW: starts a run whose app folder exists (no demo), ends it as HOW says, checks.
stop_case() {
  local name=$1 how=$2 build="$work/$1"
  make_build "$build"
  mkdir -p "$build/dev-root/app-data/com.selk.vantle"
  start_run "$build" || return
  local app_pid guardian_pid
  app_pid=$(cat "$build/app.pid")
  guardian_pid=$(sed -n 's/.*selk-guardian-dev-\([0-9]*\)\.sock$/\1/p' "$build/dev-root/pipe-name.txt")
  [[ -n "$guardian_pid" ]] || { fail "$name: no guardian pid in pipe-name.txt"; return; }
  case $how in
    INT | HUP) kill -"$how" "$run_pid" ;;
    guardian) kill -INT "$guardian_pid" ;;
  esac
  wait_gone "$run_pid" 30 || fail "$name: the run did not end"
  wait_gone "$guardian_pid" 10 || fail "$name: the guardian was left running"
  wait_gone "$app_pid" 10 || fail "$name: the app was left running"
  # The guardian's last line is "stopped"; it must have reached the output through the log's copy.
  sleep 0.5
  grep -q "stopped$" "$build/out" || { fail "$name: the guardian's last lines were lost"; cat "$build/out"; }
  [[ $failed -ne 0 ]] || echo "ok: $name"
  run_pid=""
}

stop_case sigint-to-the-run INT
stop_case sighup-to-the-run HUP
stop_case the-guardian-ends guardian

# A first run lays out the demo for the app; FRESH=1 then starts over on an empty settings folder.
build="$work/first"
make_build "$build"
if start_run "$build"; then
  [[ "$(cat "$build/app.files")" == *vantle.json* && "$(cat "$build/app.files")" == *dev-sensor.jsonl* ]] ||
    fail "first run: the app's folder held $(tr '\n' ' ' <"$build/app.files") rather than the demo"
  [[ -S "$(cat "$build/app.endpoint")" ]] || fail "first run: the app was not given the run's socket"
  kill -INT "$run_pid"
  wait_gone "$run_pid" 30 || fail "first run: the run did not end"
  rm -f "$build/app.pid" "$build/app.files"
  if start_run "$build" FRESH=1; then
    [[ ! -s "$build/app.files" ]] || fail "FRESH=1: the app's folder held $(tr '\n' ' ' <"$build/app.files")"
    grep -q "FRESH=1: starting over without the demo" "$build/out" || fail "FRESH=1 said nothing"
    kill -INT "$run_pid"
    wait_gone "$run_pid" 30 || fail "FRESH=1: the run did not end"
  fi
  run_pid=""
  [[ $failed -ne 0 ]] || echo "ok: the first run's demo and FRESH=1"
fi
exit $failed
