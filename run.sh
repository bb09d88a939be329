#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it. Pass the path of
# the game's ROM set (skarnvle.zip or a folder); without one the program
# searches for it, and when it is nowhere the test ROM set built here is used.
set -euo pipefail
cd "$(dirname "$0")"
bash ./deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
exec ./build/frontend/skarnvale "$@"
