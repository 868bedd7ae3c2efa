#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format (.clang-format) makes of it, and names the
# files; `make format` rewrites them. Another version of clang-format formats some constructs
# differently from Debian 12's 14, so the check refuses to run with one.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${CLANG_FORMAT:-clang-format}
version=$("$tool" --version)
[[ $version == *" 14."* ]] || { echo "check-format: needs clang-format 14, found: $version" >&2; exit 2; }
files=$(git ls-files '*.h' '*.cc' | wc -l)
# --dry-run names each file it would change in its warnings ("file:line:col: warning: ..."). Each
# batch writes to a file of its own, since batches running at once would mix their lines.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
git ls-files -z '*.h' '*.cc' |
  xargs -0 -n 64 -P 4 sh -c '"$0" --dry-run "$@" 2>"$(mktemp -p '"$out"')"' "$tool"
bad=$(cat "$out"/* | sed -n 's/^\([^:]*\):[0-9]\+:[0-9]\+: warning: code should be clang-formatted.*/\1/p' |
      sort -u)
if [[ -n $bad ]]; then
  echo "check-format: $(wc -l <<<"$bad") of $files files are not formatted (make format rewrites them):" >&2
  sed 's/^/  /' <<<"$bad" >&2
  exit 1
fi
echo "check-format: $files files formatted"
