#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing. Idempotent; uses sudo when not root.
# Usage: scripts/install-deps.sh <group>...   groups: native windows wine wasm desktop fuzz tsa format bench run web onnx
set -euo pipefail

declare -A groups=(
  [native]="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libgcrypt20-dev unicode-data python3 libcurl4-openssl-dev libbrotli-dev brotli libstb-dev"
  [windows]="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libgcrypt-mingw-w64-dev libwine-dev"
  [wine]="wine wine64"
  # The engine for the web page (emscripten) and its Node test. A Node from outside Debian also
  # registers as the package nodejs, so an installed one is kept.
  [wasm]="emscripten nodejs"
  # The Linux desktop shell (GTK, WebKitGTK, an application indicator) and its tests under Xvfb.
  [desktop]="libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev webkit2gtk-driver xvfb imagemagick x11-utils xdotool"
  [test]="libpcre2-dev dnsutils python3 openssl"
  [fuzz]="clang libclang-rt-14-dev libpcre2-dev libbrotli-dev"
  # The clang build that checks the lock rules (compile only; the rest of what it builds is native's).
  [tsa]="clang-14"
  [format]="clang-format"
  [bench]="libbenchmark-dev nlohmann-json3-dev libpcre2-dev dnsperf unbound dnsutils libbrotli-dev libstb-dev curl libjpeg62-turbo-dev"
  [run]="dnsutils"
  # The front end's build and browser tests. Node and npm are added below only when npm is missing:
  # where nodejs comes from outside Debian it brings its own npm, and Debian's npm conflicts with it.
  [web]="chromium brotli"
  # ONNX Runtime comes from npm (scripts/fetch-onnxruntime.sh, run below); these make its test models.
  [onnx]="python3 python3-onnx python3-numpy"
)

wanted=()
for g in "$@"; do
  [[ -n "${groups[$g]+x}" ]] || { echo "install-deps: unknown group '$g'" >&2; exit 2; }
  for p in ${groups[$g]}; do wanted+=("$p"); done
done

onnx=0
for g in "$@"; do
  if [[ "$g" == web || "$g" == onnx ]] && ! command -v npm >/dev/null; then wanted+=(nodejs npm); fi
  [[ "$g" == onnx ]] && onnx=1
done
fetch_onnx() { [[ $onnx -eq 0 ]] || "$(dirname "$0")/fetch-onnxruntime.sh"; }

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  fetch_onnx
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# apt and dpkg print a thousand lines of progress on a new machine; they are shown only on failure,
# so that a build log stays readable.
log=$(mktemp)
start=$SECONDS
if ! { $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq &&
       $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "install-deps: apt-get failed" >&2
  exit 1
fi
rm -f "$log"
echo "install-deps: installed in $((SECONDS - start)) s"
fetch_onnx
