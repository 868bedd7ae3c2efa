#!/usr/bin/env bash
# The installed guardian under Wine's service manager, run by ctest in the Windows build. It uses a
# Wine prefix of its own, so that its SelkGuardian service never meets another test's:
#   - `service` from a console is refused with exit code 1;
#   - `install` copies the program in place, registers SelkGuardian and starts it; the service's
#     log shows its start as the LocalSystem service and its pipe;
#   - a stop request through the service manager leaves it running;
#   - a second `install` updates it and moves the old executable aside; the next start of the
#     service (the prefix's Wine server ended and booted again, which starts automatic services)
#     deletes the old copy;
#   - the registration read back holds the image path, the start type, the account and the
#     description (Wine accepts failure actions without keeping them).
# Wine runs services as the current user in session 1, so the installer's pipe client refuses the
# running guardian (it is not the system account) and the upgrade takes its time-out path.
# Every wait is bounded.
#   service_install_test.sh PROGRAM EMULATOR
set -uo pipefail
prog=$1
emulator=${2:-}
if [[ -z "$emulator" ]]; then
  echo "this test needs the Windows build and Wine"
  exit 1
fi
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

boot() {
  mkdir -p "$WINEPREFIX"
  wineserver -p
  # A plain boot: with -i a second service manager can stay behind and answer for some processes.
  wine wineboot >/dev/null 2>&1
}

# Every guardian.log of the prefix, joined: Wine gives services a ProgramData of their own.
service_log() {
  find "$WINEPREFIX/drive_c" -path '*Selk/Guardian/logs/guardian.log' -exec cat {} + 2>/dev/null
}
# wait_for_log TEXT COUNT SECONDS: until TEXT stands at least COUNT times in the service's log.
wait_for_log() {
  for _ in $(seq $(($3 * 10))); do
    (($(service_log | grep -cF -- "$1") >= $2)) && return 0
    sleep 0.1
  done
  return 1
}
state() { wine sc.exe query SelkGuardian 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $3}'; }
install_dir="$WINEPREFIX/drive_c/Program Files/Selk/Guardian"
old_copies() { find "$install_dir" -maxdepth 1 -name 'selk-guardian.old-*' 2>/dev/null | wc -l; }

boot

wine "$prog" service >/dev/null 2>"$work/service.err"
rc=$?
refusal=$(tr -d '\r' <"$work/service.err")
((rc == 1)) || fail "service from a console ended with $rc"
want='selk-guardian: not started by the service manager (IO error in winapi call); to try the guardian from a console use `run --dev --root DIR`'
[[ "$refusal" == "$want" ]] || fail "service from a console said: $refusal"

out=$(wine "$prog" install 2>"$work/install1.err" | tr -d '\r')
[[ "$out" == "SelkGuardian created and started" ]] || fail "first install printed: $out $(cat "$work/install1.err")"
[[ -f "$install_dir/selk-guardian.exe" ]] || fail "the program was not copied in place"
wait_for_log ", LocalSystem service)" 1 30 || fail "the service's log has no start line"
wait_for_log 'listening on \\.\pipe\selk-guardian' 1 30 || fail "the service's log does not show its pipe"
service_log | grep -q "selk-guardian: starting 1.0.1 (pid [0-9]*, LocalSystem service)" ||
  fail "the start line names no version, pid and identity"
[[ "$(state)" == "4" ]] || fail "the service is not running after install (state $(state))"

# The console's status command checks the pipe's server as the app does. Wine runs the service in
# the user's session 1, so the session test, which only Windows passes, refuses it here (that the
# service manager names the serving process is shown against Wine's own services in base_test).
status_err=$(wine "$prog" status 2>&1 >/dev/null | tr -d '\r')
grep -qF 'is served from session 1, not by the Selk service; not talking to it' <<<"$status_err" ||
  fail "status as the user said: $status_err"

# Only shutdown is accepted: a stop request is refused by the manager or answered 120 by the handler.
wine sc.exe stop SelkGuardian >/dev/null 2>&1
sleep 2
[[ "$(state)" == "4" ]] || fail "a stop request stopped the service (state $(state))"
service_log | grep -q "selk-guardian: stopped$" && fail "a stop request ended the run"

out=$(wine "$prog" install 2>"$work/install2.err" | tr -d '\r')
[[ "$out" == "SelkGuardian updated and restarted into 1.0.1" ]] ||
  fail "second install printed: $out $(cat "$work/install2.err")"
grep -q "the running guardian did not answer prepare_upgrade: " "$work/install2.err" ||
  fail "the installer did not say that the running guardian did not answer"
(($(old_copies) == 1)) || fail "the second install left $(old_copies) old copies"

reg=$(wine reg query 'HKLM\System\CurrentControlSet\Services\SelkGuardian' 2>/dev/null | tr -d '\r')
for line in 'ImagePath    REG_SZ    "C:\Program Files\Selk\Guardian\selk-guardian.exe" service' \
  'DisplayName    REG_SZ    Selk Guardian' 'Start    REG_DWORD    0x2' 'ObjectName    REG_SZ    LocalSystem' \
  "Description    REG_SZ    Keeps Selk Vantle running and the household's protection in force. Removing it needs the access gate in Selk Vantle."; do
  grep -qF -- "$line" <<<"$reg" || fail "the registration lacks: $line"
done

# The next start deletes the old copy.
wineserver -k >/dev/null 2>&1
sleep 1
boot
wait_for_log ", LocalSystem service)" 2 30 || fail "the service did not start again at boot"
for _ in $(seq 100); do (($(old_copies) == 0)) && break; sleep 0.1; done
(($(old_copies) == 0)) || fail "the next start left the old copy"

if ((failed)) || [[ -n "${SELK_SHOW_LOG:-}" ]]; then
  echo "--- the service's log"
  service_log
fi
exit $failed
