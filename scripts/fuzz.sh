#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz for the given seconds each (default 60), with a corpus folder
# per target under build/fuzz/corpus. Seeds from fuzz/seeds/<target>/ are used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
found=0
for f in $(find build/fuzz -maxdepth 2 -name '*_fuzz' -type f -perm -u+x | sort); do
  found=1
  name=$(basename "$f")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [[ -d fuzz/seeds/$name ]] && seeds=(fuzz/seeds/$name)
  # Upstream answers reach 65,535 bytes (DNS over HTTPS, TCP), far past libFuzzer's 4 KB default.
  extra=()
  [[ $name == upstream_answers_fuzz ]] && extra=(-max_len=70000)
  # A session's size rules start at a line of 1,048,576 bytes; the inputs must be able to pass it.
  [[ $name == pipe_session_fuzz ]] && extra=(-max_len=1100000)
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -print_final_stats=1 "${extra[@]}" "$corpus" "${seeds[@]}"
done
[[ $found -eq 1 ]] || { echo "fuzz: no fuzz targets were built" >&2; exit 1; }
