#!/usr/bin/env bash
# Runs ctest for each named test preset, then prints one plain line "N passed, N failed" for all,
# counting test cases (natively each case is a ctest entry; under Wine each program is one).
# Exit status is non-zero when any preset failed or ran no test.
set -uo pipefail
cd "$(dirname "$0")/.."
passed=0 failed=0 status=0

# Test cases in a verbose ctest log of whole test programs (the Windows build runs each program as
# one ctest entry): a program's cases from googletest's "[  PASSED  ] N tests" and "[  FAILED  ] N
# tests, listed below" lines; a program that failed without saying which cases counts one failure,
# and an entry that is no googletest program (a shell test) counts as one case. Prints "PASSED FAILED".
count_cases() {
  awk '
    match($0, /^[0-9]+: \[  PASSED  \] [0-9]+ tests?\./) {
      split($0, f, ":"); n = f[1]; sub(/^.*\[  PASSED  \] /, ""); ok[n] += $1 + 0; seen[n] = 1; next
    }
    match($0, /^[0-9]+: \[  FAILED  \] [0-9]+ tests?, listed below/) {
      split($0, f, ":"); n = f[1]; sub(/^.*\[  FAILED  \] /, ""); bad[n] += $1 + 0; seen[n] = 1; next
    }
    match($0, /Test +#[0-9]+: /) {
      line = $0; sub(/^.*Test +#/, "", line); split(line, f, ":"); n = f[1]
      result[n] = ($0 ~ /Passed/ && $0 !~ /\*\*\*/) ? "pass" : "fail"
    }
    END {
      p = 0; q = 0
      for (n in result) {
        if (seen[n]) {
          p += ok[n]; q += bad[n]
          if (result[n] == "fail" && bad[n] == 0) q += 1
        } else if (result[n] == "pass") {
          p += 1
        } else {
          q += 1
        }
      }
      print p, q
    }' "$1"
}

for preset in "$@"; do
  log=$(mktemp)
  if [[ "$preset" == windows ]]; then
    # shellcheck source=wine-env.sh
    source scripts/wine-env.sh
    wine_start
    # Verbose, for the programs' own counts; the screen shows ctest's lines only.
    ctest --preset windows -V >"$log" 2>&1
    rc=$?
    wine_stop
    grep -vE '^[0-9]+: ' "$log"
    # A failed program's own output, which the lines above leave out: its last 80 lines.
    for n in $(sed -nE 's/^.*Test +#([0-9]+): .*\*\*\*.*$/\1/p' "$log"); do
      echo "---- the output of test #$n, its last 80 lines:"
      grep -E "^$n: " "$log" | tail -n 80
    done
    if grep -qE 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log"; then
      read -r p f < <(count_cases "$log")
      passed=$((passed + p))
      failed=$((failed + f))
    else
      echo "ctest-summary: preset $preset ran no test" >&2
      status=1
    fi
  else
    ctest --preset "$preset" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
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
  fi
  [[ $rc -eq 0 ]] || status=1
  rm -f "$log"
done
echo
echo "${passed} passed, ${failed} failed"
exit $status
