#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh prefix with a wineserver of its own, for a ctest
# entry of the Windows build that must not share the test run's server: a fault of that server
# then fails this entry alone instead of every program that talks to it, and this program's
# processes never meet the other tests'. The prefix lives in a temporary folder, deleted at the end.
# The program is bounded by SECONDS, so that a hung server ends the entry with a message of its own
# before ctest's time-out (which would leave the server behind); the server is stopped on every way
# out. Ends with the program's exit code, 124 when it ran out of time.
#   wine-own-server.sh SECONDS PROGRAM [ARGS...]
set -uo pipefail
limit=$1
shift
work=$(mktemp -d)
SELK_WIN_BUILD=$work
# shellcheck source=wine-env.sh
source "$(dirname "$0")/wine-env.sh"
cleanup() {
  wine_stop
  rm -rf "$work"
}
trap cleanup EXIT
wine_start
timeout --kill-after=5 "$limit" wine "$@"
rc=$?
if ((rc == 124)); then
  echo "wine-own-server: $1 did not end within $limit s (did its wineserver crash?)" >&2
fi
exit $rc
