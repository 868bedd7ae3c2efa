#!/usr/bin/env bash
# Runs ctest for each named test preset, then prints one plain line "N passed, N failed" for all.
# Exit status is non-zero when any preset failed or ran no test.
set -uo pipefail
cd "$(dirname "$0")/.."
passed=0 failed=0 status=0
for preset in "$@"; do
  log=$(mktemp)
  if [[ "$preset" == windows ]]; then
    # shellcheck source=wine-env.sh
    source scripts/wine-env.sh
    wine_start
    ctest --preset windows 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    wine_stop
  else
    ctest --preset "$preset" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
  fi
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z "$line" ]]; then
    echo "ctest-summary: preset $preset ran no test" >&2
    status=1
  else
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  [[ $rc -eq 0 ]] || status=1
  rm -f "$log"
done
echo
echo "${passed} passed, ${failed} failed"
exit $status
