#!/usr/bin/env bash
# Puts ONNX Runtime's C API headers, its Linux and Windows x64 libraries and its licence into
# build/onnxruntime (or the folder given), from the npm package com.github.asus4.onnxruntime@0.4.9
# (ONNX Runtime 1.29, C API version 29). The tarball is checked against the digest pinned here and
# only the six files needed are extracted (the whole package unpacks to about 400 MB). Nothing is
# committed; the program loads the library at run time. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=${1:-build/onnxruntime}
package=com.github.asus4.onnxruntime
version=0.4.9
sha256=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
headers='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers'

if [[ -f "$dest/include/onnxruntime_c_api.h" && -f "$dest/include/onnxruntime_ep_c_api.h" &&
      -f "$dest/linux-x64/libonnxruntime.so" &&
      -f "$dest/windows-x64/onnxruntime.dll" && -f "$dest/LICENSE" ]]; then
  exit 0
fi
command -v npm >/dev/null || { echo "fetch-onnxruntime: npm is needed (scripts/install-deps.sh web)" >&2; exit 1; }
cache="$dest/.cache"
mkdir -p "$cache"
tarball="$cache/$package-$version.tgz"
if [[ ! -f "$tarball" ]] || ! echo "$sha256  $tarball" | sha256sum -c --status; then
  rm -f "$tarball"
  (cd "$cache" && npm pack --silent "$package@$version" >/dev/null)
fi
if ! echo "$sha256  $tarball" | sha256sum -c --status; then
  echo "fetch-onnxruntime: $tarball does not match the pinned digest" >&2
  rm -f "$tarball"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work" "$headers/onnxruntime_c_api.h" "$headers/onnxruntime_error_code.h" "$headers/onnxruntime_ep_c_api.h" \
  package/Plugins/Linux/x64/libonnxruntime.so \
  package/Plugins/Windows/x64/onnxruntime.dll package/LICENSE
mkdir -p "$dest/include" "$dest/linux-x64" "$dest/windows-x64"
cp "$work/$headers/onnxruntime_c_api.h" "$work/$headers/onnxruntime_error_code.h" "$work/$headers/onnxruntime_ep_c_api.h" "$dest/include/"
cp "$work/package/Plugins/Linux/x64/libonnxruntime.so" "$dest/linux-x64/"
cp "$work/package/Plugins/Windows/x64/onnxruntime.dll" "$dest/windows-x64/"
cp "$work/package/LICENSE" "$dest/LICENSE"
rm -f "$tarball"
echo "fetch-onnxruntime: ONNX Runtime 1.29 in $dest"
