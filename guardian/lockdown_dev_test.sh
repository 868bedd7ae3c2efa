#!/usr/bin/env bash
# Lockdown rehearsed end to end: a development run whose root holds lockdown-facts.json is asked
# `lockdown apply --root DIR` over its pipe; the command must print the report's "ok  " lines and
# exit 0, and the run's log must hold the plan's "dry-run: " lines with placeholders, never a
# secret. Every wait is bounded. The Windows build runs it under Wine, where the Windows platform
# collects the facts for real even in a development run: Wine has no PowerShell, so the request must
# answer the facts error, exit 1 and plan nothing.
#   lockdown_dev_test.sh PROGRAM [EMULATOR]
set -uo pipefail
prog=$1
emulator=${2:-}
work=$(mktemp -d)
guardian=
cleanup() {
  [[ -n "$guardian" ]] && kill -9 "$guardian" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

root="$work/root"
mkdir -p "$root"
cat >"$root/lockdown-facts.json" <<'JSON'
{"human": "alice", "human_sid": "S-1-5-21-1004336348-1177238915-682003330-1001", "human_admin": true}
JSON
# shellcheck disable=SC2086  # the emulator is one word or none
$emulator "$prog" run --dev --root "$root" --no-dns --no-seat 2>"$work/log" >"$work/log.out" </dev/null &
guardian=$!
# Until the pipe listens (bounded): a loaded machine may take seconds to get there.
for _ in $(seq 300); do [[ -s "$root/pipe-name.txt" ]] && grep -q "listening on " "$work/log" && break; sleep 0.1; done
[[ -s "$root/pipe-name.txt" ]] || { echo "FAILED: no pipe-name.txt; the log:"; cat "$work/log"; exit 1; }
grep -q "listening on " "$work/log" || { echo "FAILED: the pipe never listened; the log:"; cat "$work/log"; exit 1; }

# shellcheck disable=SC2086  # Windows programs end their lines with CR LF
out=$($emulator "$prog" lockdown apply --root "$root" 2>"$work/cmd.err" | tr -d '\r')
rc=$?
if [[ -n "$emulator" ]]; then
  [[ $rc -eq 1 ]] || fail "lockdown apply exited $rc under Wine, not 1: $out"
  # Wine's powershell.exe prints nothing, so the facts error is what reading that output says.
  tr -d '\r' <"$work/cmd.err" | grep -q "^selk-guardian: lockdown facts: " || fail "no facts error in: $(cat "$work/cmd.err")"
  grep -q "^ok   " <<<"$out" && fail "ok lines under Wine: $out"
else
  [[ $rc -eq 0 ]] || fail "lockdown apply exited $rc: $(cat "$work/cmd.err")"
  grep -qx "ok   lockdown.key.write" <<<"$out" || fail "no ok line for key.write in: $out"
  grep -q "^ok   lockdown.admin_transfer — done: key.write, " <<<"$out" || fail "no admin_transfer line in: $out"
fi

kill -INT "$guardian"
for _ in $(seq 50); do kill -0 "$guardian" 2>/dev/null || break; sleep 0.1; done
wait "$guardian" 2>/dev/null
guardian=

if [[ -n "$emulator" ]]; then
  # The tools the plan would run are the system's own; none of them may show up in a rehearsal that
  # never got its facts.
  grep -Eq "dry-run: (\(write <vantle-password>|powershell\.exe|net(\.exe)? |manage-bde)" "$work/log" &&
    fail "Lockdown dry-run lines in the log without facts"
  grep -q "lockdown: done" "$work/log" && fail "an outcome line in the log without facts"
else
  grep -q "dry-run: (write <vantle-password> to " "$work/log" || fail "no dry-run line of key.write in the log"
  grep -q "dry-run: powershell.exe .*<<< stdin: <vantle-password>" "$work/log" || fail "no placeholder on standard input"
  grep -q "lockdown: done: key.write" "$work/log" || fail "no outcome line in the log"
fi
# 48 hexadecimal digits in a row would be a vantle password.
if grep -Eq "[0-9a-f]{48}" "$work/log"; then fail "a vantle password reached the log"; fi
[[ -e "$root/ProgramData/Selk/Guardian/state/lockdown.json" ]] && fail "a rehearsal wrote lockdown.json"

if [[ $failed -ne 0 ]]; then
  echo "the run's log:"
  cat "$work/log"
  exit 1
fi
echo "ok: lockdown apply rehearsed through the development run's pipe"
