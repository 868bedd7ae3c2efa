#!/usr/bin/env bash
# Builds the front end into OUT_DIR: type check, bundle, then the engine's files beside the bundle.
# Usage: scripts/build.sh OUT_DIR BACKEND_URL [ENGINE_DIR]
set -euo pipefail
out=$1 backend=$2 engine=${3:-}
cd "$(dirname "$0")/.."
scripts/npm-ci.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { npx --no-install tsc --noEmit -p . &&
       VITE_SELK_HOUSEHOLD_BACKEND="$backend" npx --no-install vite build --logLevel warn \
         --outDir "$out" --emptyOutDir; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
if [[ -n "$engine" ]]; then
  cp "$engine"/selk-engine.js "$engine"/selk-engine-node.mjs "$engine"/selk-engine.wasm "$out"/assets/
fi
