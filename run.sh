#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it. Pass the path of
# the game's ROM set (skarnvle.zip or a folder) and any options; without a path
# the program searches for the set itself, and when the set is in none of the
# places it searches, the test ROM set built here is played instead.
set -euo pipefail
cd "$(dirname "$0")"
bash ./deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

program=./build/frontend/skarnvale
has_path=0
skip_value=0
for arg in "$@"; do
  if [ "$skip_value" -eq 1 ]; then skip_value=0; continue; fi
  case "$arg" in
    --headless|--dump|--hash|--script|--window|--dsw1|--dsw2) skip_value=1 ;;
    -*) ;;
    *) has_path=1 ;;
  esac
done
if [ "$has_path" -eq 0 ]; then
  found=0
  for candidate in build/frontend/skarnvle.zip build/frontend/roms/skarnvle.zip build/frontend/skarnvle \
                   skarnvle.zip roms/skarnvle.zip skarnvle \
                   "${XDG_DATA_HOME:-$HOME/.local/share}/recomp/skarnvale/skarnvle.zip" \
                   "${HOME:-/nonexistent}/Downloads/skarnvle.zip"; do
    [ -e "$candidate" ] && found=1 && break
  done
  if [ "$found" -eq 0 ]; then
    echo "The game's ROM set was not found; playing the test ROM set built from source."
    exec "$program" "$@" build/testrom/skarnvle.zip
  fi
fi
exec "$program" "$@"
