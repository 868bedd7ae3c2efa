#!/usr/bin/env bash
# The main job of `make run`. The project has no program of its own yet, so this runs the native
# test programs of the Linux build and says so; the guardian's development run takes its place once
# it exists.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "selk: no program is built yet; running the native tests of build/linux instead."
ctest --preset linux
