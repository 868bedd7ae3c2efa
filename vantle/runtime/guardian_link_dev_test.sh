#!/usr/bin/env bash
# The app's guardian link against the guardian's real development run, in both builds (the Windows
# one under Wine): the app's identity check passes, the link starts and puts in its gate, the
# unconfigured guardian takes the app's access settings (its gate then offers the password), the
# heartbeats come about every 2 s with the app's settings hash, and stopping the guardian is
# reported once as "guardian_stopped". Every wait is bounded.
#   guardian_link_dev_test.sh GUARDIAN LINK-DEV [EMULATOR]
set -uo pipefail
guardian_prog=$1
link_prog=$2
emulator=${3:-}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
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
mkdir -p "$root" "$work/app"
chmod 700 "$root" "$work/app"
# shellcheck disable=SC2086  # the emulator is one word or none
$emulator "$guardian_prog" run --dev --root "$root" --no-dns --no-seat 2>"$work/guardian.log" >/dev/null </dev/null &
guardian=$!
pids+=("$guardian")
for _ in $(seq 300); do [[ -s "$root/pipe-name.txt" ]] && grep -q "listening on" "$work/guardian.log" && break; sleep 0.1; done
endpoint=$(cat "$root/pipe-name.txt" 2>/dev/null)
if [[ -z "$endpoint" ]]; then
  echo "FAILED: the guardian did not name its pipe"
  cat "$work/guardian.log"
  exit 1
fi

# shellcheck disable=SC2086
SELK_GUARDIAN_ENDPOINT="$endpoint" $emulator "$link_prog" watch "$work/app" 16 --password "correct horse battery" \
  >"$work/out" 2>"$work/err" </dev/null &
app=$!
pids+=("$app")
for _ in $(seq 300); do
  (($(grep -c '^beat ok ' "$work/out") >= 3)) && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
# The guardian stops in order while the app runs on.
kill -INT "$guardian" 2>/dev/null
for _ in $(seq 100); do kill -0 "$guardian" 2>/dev/null || break; sleep 0.1; done
kill -9 "$guardian" 2>/dev/null
for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
wait "$app"
code=$?
out=$(tr -d '\r' <"$work/out")
[[ $code -eq 0 ]] || fail "the app's side ended with $code: $(cat "$work/err")"

grep -qxF "link answered 1 at $endpoint" <<<"$out" || fail "the link did not start answered"
grep -qx 'gate guardian methods password' <<<"$out" || fail "the guardian's gate was not put in or not configured"
beats=$(grep '^beat ok ' <<<"$out")
(($(grep -c . <<<"$beats") >= 3)) || fail "fewer than three heartbeats were answered"
hashes=$(awk '{print $5}' <<<"$beats" | sort -u)
[[ $(grep -c . <<<"$hashes") -eq 1 && $hashes =~ ^[0-9a-f]{64}$ ]] || fail "the beats' settings hash: $hashes"
prev=""
while read -r at; do
  at=${at#+}
  if [[ -n "$prev" ]] && ((at - prev < 1800 || at - prev > 4500)); then fail "beats $prev ms and $at ms apart"; fi
  prev=$at
done < <(awk '{print $3}' <<<"$beats")
stops=$(grep -cxF 'tamper guardian_stopped the guardian stopped answering' <<<"$out")
[[ $stops -eq 1 ]] || fail "the guardian's stop was reported $stops times"
grep -q '^tamper ' <<<"$(grep -v 'guardian_stopped' <<<"$out")" && fail "other tamper events: $out"

if ((failed)); then
  echo "--- app"
  echo "$out"
  cat "$work/err"
  echo "--- guardian"
  cat "$work/guardian.log"
  exit 1
fi
echo "the link against the development run: $(grep -c . <<<"$beats") beats answered, one stop reported"
