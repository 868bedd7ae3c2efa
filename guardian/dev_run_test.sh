#!/usr/bin/env bash
# The guardian's development run as a child process, run by ctest in both builds (the Windows one
# under Wine): it starts on port 0, the bound port is read from dns-listen.json, dig asks it real
# queries, SIGINT stops it, and its log must show the start-up and the orderly stop in order. A
# second start must reuse the state folder.
#
# Forwarding goes to upstreams.json. Its addresses are always asked on port 53 and loopback ones are
# skipped, so the fake upstream listens on this machine's own non-loopback address, port 53: that
# needs root (CI runs as root); without it the forwarding check only asks for some answer.
# Every wait is bounded.
# A third start finds a signed domain-database file made with selk-sdb in the state folder, which
# it must take as its device file instead of the curated rules.
#   dev_run_test.sh PROGRAM SELK-SDB [EMULATOR [PIPE-CLIENT]]
set -uo pipefail
prog=$1
sdb=$2
emulator=${3:-}
client=${4:-}
if ! command -v dig >/dev/null 2>&1; then
  echo "dig is not installed"
  exit 1
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

root="$work/root"
state="$root/ProgramData/Selk/Guardian/state"
mkdir -p "$state"
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# The person's policy asks for DNS filtering of adult sites, encrypted DNS and one listed name. DNS
# filtering is paused in this build, so each of them must still be forwarded.
cat >"$state/policy.json" <<'JSON'
{"dns": {"enabled": true, "block_categories": ["adult"], "block_domains": ["blocked.example"],
         "block_encrypted_dns": true}}
JSON

# A signed device file that lists one name the curated rules do not hold, as adult.
printf 'devfile.example adult\n' >"$work/list.txt"
# shellcheck disable=SC2086  # the emulator is one word or none
if ! (cd "$work" && $emulator "$sdb" keygen key.txt >/dev/null &&
  $emulator "$sdb" build list.txt selk-domains.sdb --sign key.txt --tier test >/dev/null); then
  echo "FAILED: selk-sdb could not make the device file"
  exit 1
fi

# The fake upstream on this machine's own address, port 53: every query gets one A record
# 192.0.2.7. Port 53 may be held for a moment by another run of this test; it keeps trying.
# Under Wine the run is the Windows platform's, whose upstreams are the system's own DNS servers
# (as a development run on a PC has them): forwarding to upstreams.json is checked natively only,
# and no query is asked that would leave this machine.
upstream=
if [[ -n "$emulator" ]]; then
  echo "forwarding not checked under Wine: the Windows platform forwards to the system's DNS servers"
else
  python3 "$(dirname "$0")/testing/fake_upstream.py" "$work/upstream" own53 120 &
  pids+=($!)
  for _ in $(seq 400); do [[ -s "$work/upstream" ]] && break; sleep 0.1; done
  upstream=$(cat "$work/upstream" 2>/dev/null)
fi
if [[ -n "$emulator" ]]; then
  :
elif [[ -z "$upstream" || "$upstream" == none* ]]; then
  echo "no fake upstream (${upstream:-it did not start}); forwarding is not checked"
  upstream=
else
  printf '[\n  "%s"\n]' "$upstream" >"$state/upstreams.json"
  echo "fake upstream on $upstream:53"
fi

# start LOG EXTRA-ARGS...: starts the run in the background; its pid in $guardian.
start() {
  local log=$1
  shift
  # shellcheck disable=SC2086  # the emulator is one word or none
  $emulator "$prog" run --dev --root "$root" "$@" 2>"$log" >"$log.out" </dev/null &
  guardian=$!
  pids+=("$guardian")
}
# started LOG STARTS: waits (bounded, 60 s: a loaded machine can take that long) until the run has
# served its pipe and boot.json counts STARTS starts; a kill or a stop before that would find
# nothing recorded to test.
started() {
  local log=$1 starts=$2
  for _ in $(seq 600); do
    grep -q "listening on " "$log" && grep -qE "\"starts\": $starts," "$state/boot.json" 2>/dev/null && return 0
    kill -0 "$guardian" 2>/dev/null || break
    sleep 0.1
  done
  fail "start $starts did not come up: $(cat "$log")"
}
# stop: SIGINT, then the run must end by itself with exit code 0 within 5 s.
stop() {
  kill -INT "$guardian"
  for _ in $(seq 50); do kill -0 "$guardian" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$guardian" 2>/dev/null; then
    fail "the run did not stop within 5 s of SIGINT"
    kill -9 "$guardian"
  fi
  wait "$guardian"
  local rc=$?
  [[ $rc -eq 0 ]] || fail "the run ended with exit code $rc"
}

rm -f "$state/dns-listen.json"
start "$work/log1" --dns-port 0
port=
for _ in $(seq 300); do
  port=$(sed -n 's/^  "127\.0\.0\.1:\([0-9]*\)"$/\1/p' "$state/dns-listen.json" 2>/dev/null)
  [[ -n "$port" ]] && break
  sleep 0.1
done
if [[ -z "$port" ]]; then
  echo "FAILED: no dns-listen.json; the log:"
  cat "$work/log1"
  exit 1
fi
echo "the run listens on port $port"

# ask WHAT EXPECTED DIG-ARGS...: EXPECTED must stand in dig's answer.
ask() {
  local what=$1 expected=$2
  shift 2
  local got
  got=$(dig @127.0.0.1 -p "$port" +tries=1 +time=20 "$@" 2>&1)
  if grep -qF -- "$expected" <<<"$got"; then
    echo "ok: $what"
  else
    fail "$what: expected \"$expected\" in:"
    echo "$got"
  fi
}
if [[ -n "$upstream" ]]; then
  ask "an ordinary name is forwarded to upstreams.json" "192.0.2.7" example.org A
  ask "over TCP too" "192.0.2.7" +tcp www.example.net A
  ask "a curated adult site is forwarded while DNS filtering is paused" "192.0.2.7" sukebei.nyaa.si A
  ask "the canary is forwarded while DNS filtering is paused" "192.0.2.7" use-application-dns.net A
  ask "a listed name is forwarded while DNS filtering is paused" "192.0.2.7" blocked.example A
else
  # Without the fake upstream a forwarded query would go to the public fallback resolvers; a test
  # sends nothing off this machine, so forwarding is left unchecked here.
  echo "forwarding not checked: no fake upstream"
fi
# The app's side of the pipe: a client of this user, in another process, is served over the run's
# socket (natively) or named pipe (under Wine, through selk-pipe-client).
requests=$(python3 - <<'PY'
import json
requests = [
    {"kind": "hello", "protocol": 1, "app_version": "0.1-test", "pid": 1},
    {"kind": "heartbeat", "status": {"app_version": "0.1-test", "pid": 1, "watching": True,
                                     "sighted": True, "judge_ready": True}},
    {"kind": "status"},
    {"kind": "gate_status"},
    {"kind": "gate_verify", "action": "uninstall", "ticket": None},
    {"kind": "prepare_upgrade", "restart": False},
]
for i, r in enumerate(requests, 1):
    print(json.dumps({"id": i, "msg": r}))
PY
)
if [[ -z "$emulator" ]]; then
  answers=$(python3 - "$(cat "$root/pipe-name.txt")" "$requests" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect(sys.argv[1])
f = s.makefile("rwb")
for i, request in enumerate(sys.argv[2].splitlines(), 1):
    f.write((request + "\n").encode())
    f.flush()
    while True:
        line = json.loads(f.readline())
        if line["id"] == i:
            break
    print(line["msg"]["kind"], line["msg"].get("code", ""))
PY
)
else
  # shellcheck disable=SC2086  # the emulator is one word or none
  answers=$($emulator "$client" "$(tr -d '\r' <"$root/pipe-name.txt")" <<<"$requests" | tr -d '\r' | python3 -c '
import json, sys
for line in sys.stdin:
    m = json.loads(line)
    if m["id"]:
        print(m["msg"]["kind"], m["msg"].get("code", ""))')
fi
expected_answers=$'welcome \nok \nstatus \ngate \nok '
# The system account opens the upgrade window, and so does an administrator while the gate asks
# for no ticket (a fresh one); anyone else is no installer. Wine runs every program as the current
# user, an elevated administrator.
if [[ $(id -u) -eq 0 || -n "$emulator" ]]; then expected_answers+=$'\nok '; else expected_answers+=$'\nerror forbidden'; fi
[[ "$answers" == "$expected_answers" ]] || fail "the pipe answered: $answers"
stop
# An upgrade window the system account opened would make the next start a planned one.
if [[ -f "$state/planned-restart.json" ]]; then
  [[ $(id -u) -eq 0 || -n "$emulator" ]] || fail "an unprivileged peer opened the upgrade window"
  rm "$state/planned-restart.json"
fi

# The Windows C runtime ends lines with CR LF.
log=$(tr -d '\r' <"$work/log1")
echo "--- the log"
echo "$log"
echo "---"
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z selk-guardian: '
# The lines the run must write, in this order.
# The pipe: a Unix socket in the root natively, a named pipe of its own under Wine.
if [[ -z "$emulator" ]]; then
  pipe_re="/.*/selk-guardian-dev-[0-9]+\\.sock"
else
  pipe_re="\\\\\\\\\\.\\\\pipe\\\\selk-guardian-dev-[0-9]+"
fi
expected=(
  "dev pipe: $pipe_re \\(also in .*pipe-name\\.txt\\)"
  "starting 1\\.0\\.1 \\(pid [0-9]+, dev run under .*, no privileged actions\\)"
  "resolver listening on \\[127\\.0\\.0\\.1:$port\\]"
)
# The Windows platform's first application of the policy, only logged: the folder lock's tools
# and the service's descriptor.
if [[ -n "$emulator" ]]; then
  expected+=(
    "dry-run: '.*\\\\System32\\\\icacls\\.exe' '.*state' /setowner '\\*S-1-5-18' /T /C /Q"
    "dry-run: SetServiceObjectSecurity SelkGuardian D:\\(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY\\).*"
  )
fi
expected+=(
  "listening on $pipe_re"
  "resolver: [0-9]+ queries, 0 blocked, 0 safe-search, [0-9]+ forwarded, [0-9]+ failed"
  "stopped"
)
line_no=0
for pattern in "${expected[@]}"; do
  found=$(grep -nE "^$stamp$pattern\$" <<<"$log" | head -1 | cut -d: -f1)
  if [[ -z "$found" ]]; then
    fail "no log line matching: $pattern"
  elif ((found <= line_no)); then
    fail "out of order: $pattern"
  else
    line_no=$found
  fi
done
[[ "$(tail -1 <<<"$log")" =~ stopped$ ]] || fail "\"stopped\" is not the last line"
if [[ -n "$upstream" ]]; then
  grep -qE "resolver: [0-9]+ queries, 0 blocked, 0 safe-search, 5 forwarded, 0 failed$" <<<"$log" ||
    fail "the statistics do not count five forwarded queries"
fi
pipe=$(cat "$root/pipe-name.txt" 2>/dev/null)
[[ "$pipe" =~ ^$pipe_re$ ]] || fail "pipe-name.txt holds \"$pipe\""
[[ -s "$state/gate.json" ]] || fail "no gate.json in the state folder"
cp "$state/gate.json" "$work/gate1"

# A second start without DNS reuses the state folder and starts no resolver.
start "$work/log2" --dns-port 0 --no-dns
started "$work/log2" 2
stop
grep -q "resolver listening" "$work/log2" && fail "--no-dns started a resolver"
grep -q "resolver:" "$work/log2" && fail "--no-dns logged resolver statistics"
tr -d '\r' <"$work/log2" | tail -1 | grep -q "stopped$" || fail "the second run did not log \"stopped\" last"
cmp -s "$state/gate.json" "$work/gate1" || fail "the second start did not reuse gate.json"
ls "$state"/*.corrupt >/dev/null 2>&1 && fail "a state file was set aside: $(ls "$state")"

# The third start takes the signed device file; a name only it holds as adult is still forwarded.
cp "$work/selk-domains.sdb" "$state/selk-domains.sdb"
rm -f "$state/dns-listen.json"
start "$work/log3" --dns-port 0
port=
for _ in $(seq 300); do
  port=$(sed -n 's/^  "127\.0\.0\.1:\([0-9]*\)"$/\1/p' "$state/dns-listen.json" 2>/dev/null)
  [[ -n "$port" ]] && break
  sleep 0.1
done
if [[ -z "$port" ]]; then
  fail "the third start wrote no dns-listen.json"
elif [[ -n "$upstream" ]]; then
  ask "an adult site of the device file is forwarded while DNS filtering is paused" "192.0.2.7" devfile.example A
fi
stop
grep -q "selk-domains.sdb unusable" "$work/log3" && fail "the signed device file was not taken: $(cat "$work/log3")"

# The boot record: each start after an orderly stop tells of the stop; a start after a kill tells
# of the kill; boot.json counts every start.
for n in 2 3; do
  grep -qE "tamper: guardian_stopped — the guardian was stopped for [0-9]+ s without the gate \(repaired\)" \
    "$work/log$n" || fail "start $n does not tell of the orderly stop before it: $(cat "$work/log$n")"
done
grep -q "tamper:" "$work/log1" && fail "the first start recorded a tamper event: $(cat "$work/log1")"
start "$work/log4" --no-dns
started "$work/log4" 4
kill -9 "$guardian"
wait "$guardian" 2>/dev/null
start "$work/log5" --no-dns
started "$work/log5" 5
stop
grep -qE "tamper: guardian_stopped — the guardian ended without stopping \(killed or crashed\) and was started again \(repaired\)" \
  "$work/log5" || fail "the start after a kill does not tell of it: $(cat "$work/log5")"
grep -qE '"starts": 5,' "$state/boot.json" || fail "boot.json does not count five starts: $(cat "$state/boot.json")"
grep -qE '"stopping_ms": [0-9]+,' "$state/boot.json" || fail "boot.json holds no stop mark: $(cat "$state/boot.json")"

exit $failed
