#!/usr/bin/env bash
# Smoke test of selk-dns-dev, run by ctest in both builds: the program (under the emulator, Wine,
# when one is given) listens on a free port of 127.0.0.1 with a fake upstream on another loopback
# port, and dig must get its answers over UDP and TCP. Bounded: every wait has a time-out and the
# program ends by itself after 60 s.
#   resolver_smoke_test.sh PROGRAM [EMULATOR]
set -uo pipefail
prog=$1
emulator=${2:-}
if ! command -v dig >/dev/null 2>&1; then
  echo "dig is not installed"
  exit 1
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --help answers with the usage on standard output and exit code 0.
# shellcheck disable=SC2086
if ! $emulator "$prog" --help >"$work/help" 2>&1 </dev/null || ! grep -q '^usage: selk-dns-dev ' "$work/help"; then
  echo "FAILED: --help did not give the usage:"
  cat "$work/help"
  exit 1
fi

# The fake upstream: every query gets one A record 192.0.2.7, for at most 60 s.
python3 "$(dirname "$0")/../../testing/fake_upstream.py" "$work/upstream.port" loopback 60 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/upstream.port" ]] && break; sleep 0.1; done
uport=$(cat "$work/upstream.port" 2>/dev/null) || { echo "the fake upstream did not start"; exit 1; }

# shellcheck disable=SC2086  # the emulator is one word or none
$emulator "$prog" --port 0 --upstream "127.0.0.1:$uport" --block blocked.example --block-encrypted-dns \
  --seconds 60 >"$work/out" 2>&1 </dev/null &
pids+=($!)
port=
for _ in $(seq 300); do
  port=$(sed -n 's/^resolver listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")
  [[ -n "$port" ]] && break
  sleep 0.1
done
if [[ -z "$port" ]]; then
  echo "the resolver did not start:"
  cat "$work/out"
  exit 1
fi
echo "resolver on port $port, upstream on port $uport"

failed=0
# check WHAT -x|-F EXPECTED DIG-ARGS...: -x the whole line, -F a part of one.
check() {
  local what=$1 how=$2 expected=$3
  shift 3
  local got
  got=$(dig @127.0.0.1 -p "$port" +tries=2 +time=3 "$@" 2>&1)
  if grep -qF "$how" -- "$expected" <<<"$got"; then
    echo "ok: $what"
  else
    echo "FAILED: $what: expected \"$expected\" in:"
    echo "$got"
    failed=1
  fi
}
check "blocked A over UDP" -x "0.0.0.0" +short blocked.example A
check "blocked AAAA over TCP" -x "::" +tcp +short www.blocked.example AAAA
check "forwarded over UDP" -x "192.0.2.7" +short example.org A
check "canary over UDP" -F "status: NXDOMAIN" use-application-dns.net A
exit $failed
