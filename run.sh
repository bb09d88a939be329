#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it. Pass the path of
# the game's ROM set (skarnvle.zip or a folder) and any options; without a path
# the program searches for the set itself, and when the set is in none of the
# places it searches, the test ROM set built here is played instead.
#
# Only the build happens in the repository: the program starts in the folder
# this script was called from, so relative paths and the program's search of
# the working folder mean the caller's folder.
set -euo pipefail
repo=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
# Standard output is the program's alone, so that its reports can be kept
# apart (./run.sh --headless 100 R > report.txt): until the program starts,
# what the install and the build print, and this script's own words, go to
# standard error. The caller's standard output waits on a spare descriptor.
exec {program_stdout}>&1 1>&2
bash "$repo/deps.sh"
# A build folder that already exists keeps the generator it was made with
# (cmake's default when configured by hand): cmake refuses to switch.
generator=(-G Ninja)
[ -f "$repo/build/CMakeCache.txt" ] && generator=()
cmake -S "$repo" -B "$repo/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build "$repo/build" -j"$(nproc)"

program=$repo/build/frontend/skarnvale

# Whether the program will search for the ROM set itself, read from the
# arguments as the program reads them: left to right, names compared exactly,
# an option's value is the next argument whatever it looks like (so
# "--hash -h" names a hash file), and anything that is no option, "-x.zip"
# included, is the ROM path. -h or --help ends the reading: the program only
# prints its help, and needs no set.
program_searches() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --interp|--trace|--test-savestate|--fullscreen) ;;
      --headless|--dump|--hash|--script|--window|--dsw1|--dsw2)
        # As the last argument it has no value, and the program takes it for
        # the path.
        [ $# -ge 2 ] || return 1
        shift ;;
      -h|--help) return 1 ;;
      *) return 1 ;;
    esac
    shift
  done
  return 0
}

# The same test the program makes: a path it can open for reading. The
# program builds its paths in a 1024-byte buffer and passes over a path that
# would not fit, so a longer one does not count here either.
readable() {
  local LC_ALL=C
  [ "${#1}" -lt 1024 ] && [ -r "$1" ]
}

# The places the program searches, in its order. Its own folder is where the
# binary really lives, which is what the program itself is told.
rom_set_in_search_places() {
  local base name dir
  base=$(dirname -- "$(realpath -- "$program")")/
  for name in skarnvle.zip roms/skarnvle.zip skarnvle; do
    readable "$base$name" && return 0
    readable "$name" && return 0
  done
  # An AppImage keeps the set beside the image file.
  if [ -n "${APPIMAGE+set}" ]; then
    dir=${APPIMAGE%/*}
    readable "$dir/skarnvle.zip" && return 0
    readable "$dir/roms/skarnvle.zip" && return 0
  fi
  # An XDG_DATA_HOME, HOME or USERPROFILE that is empty or relative counts as
  # unset, as the XDG base directory rules ask of the first and the program
  # holds for all three: a relative one would name some folder below wherever
  # the program happened to be started.
  local data='' home=''
  case "${XDG_DATA_HOME:-}" in /*) data=$XDG_DATA_HOME ;; esac
  case "${HOME:-}" in /*) home=$HOME ;; esac
  # The preference folder; without either there is none.
  [ -z "$data" ] && [ -n "$home" ] && data=$home/.local/share
  [ -n "$data" ] && readable "$data/recomp/skarnvale/skarnvle.zip" && return 0
  # Downloads, where USERPROFILE stands in for HOME.
  [ -z "$home" ] && case "${USERPROFILE:-}" in /*) home=$USERPROFILE ;; esac
  [ -n "$home" ] && readable "$home/Downloads/skarnvle.zip" && return 0
  return 1
}

if program_searches "$@" && ! rom_set_in_search_places; then
  echo "The game's ROM set was not found; playing the test ROM set built from source."
  set -- "$@" "$repo/build/testrom/skarnvle.zip"
fi
# The program gets the caller's standard output back, and not the spare
# descriptor as well.
exec "$program" "$@" >&"$program_stdout" {program_stdout}>&-
