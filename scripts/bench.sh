#!/usr/bin/env bash
# Runs every benchmark program of build/bench; extra arguments go to each (e.g. --benchmark_filter=Json);
# then every bench/*/run.sh script.
set -euo pipefail
cd "$(dirname "$0")/.."
found=0
for b in $(find build/bench -name '*_bench' -type f -perm -u+x | sort); do
  found=1
  echo "== $(basename "$b")"
  "$b" "$@"
done
[[ $found -eq 1 ]] || { echo "bench: no benchmark programs were built" >&2; exit 1; }
# Benchmarks that drive whole programs are scripts: bench/*/run.sh.
for s in bench/*/run.sh; do
  [[ -f "$s" ]] || continue
  echo "== $s"
  bash "$s"
done
