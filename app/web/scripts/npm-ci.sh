#!/usr/bin/env bash
# Installs the front end's npm packages exactly as package-lock.json pins them, once per change of
# the lock file. Several build trees share app/web/node_modules, so the install runs under a lock.
set -euo pipefail
cd "$(dirname "$0")/.."
exec 9>.npm-ci.lock
flock 9
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [[ -f node_modules/.selk-lock-sha256 && "$(cat node_modules/.selk-lock-sha256)" == "$want" ]]; then
  exit 0
fi
log=$(mktemp)
if ! npm ci --no-audit --no-fund >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "npm-ci: npm ci failed" >&2
  exit 1
fi
rm -f "$log"
echo "$want" > node_modules/.selk-lock-sha256
