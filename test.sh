#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test twice: as
# released (build/), then under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), where the fuzz targets (built with clang in build-asan/fuzz/)
# and the 20,000-frame soak run as well.
set -euo pipefail
cd "$(dirname "$0")"
bash ./deps.sh
jobs=$(nproc)

# A build folder that already exists keeps the generator it was made with
# (cmake's default when configured by hand): cmake refuses to switch.
configure() {
  local dir=$1 generator=(-G Ninja)
  shift
  [ -f "$dir/CMakeCache.txt" ] && generator=()
  cmake -S . -B "$dir" "${generator[@]}" "$@"
}

configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# -O1 keeps the sanitizer build and its tests quick; -g1 gives reports file
# and line.
configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DSKV_SANITIZE=ON -DSKV_FUZZ=ON
cmake --build build-asan -j"$jobs"

# Every report is fatal (the build also has -fno-sanitize-recover=all) and ends
# the process with SIGABRT, which no test mistakes for an expected exit code.
# Reports also go to files, so that one from a program that a test runs, and
# whose end it does not check, still fails the run.
# Leaks: SDL 2.26 keeps its D-Bus connection past exit in a windowed run, and
# this LeakSanitizer cannot suppress the blocks hanging off it without the slow
# unwinder, which deadlocks the windowed program; so leak checks are off here
# and on where this project's own code meets outside input: in every fuzz
# target (after each input) and in the soak (at its end).
reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="abort_on_error=1:halt_on_error=1:detect_leaks=0:check_initialization_order=1:strict_string_checks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
status=0
ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "sanitizer reports:"
  for f in "$reports"/*; do
    echo "--- $f"
    cat "$f"
  done
  status=1
fi
exit "$status"
