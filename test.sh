#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test twice: as
# released (build/), then under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), where the fuzz targets (built with clang in build-asan/fuzz/)
# and the 20,000-frame soak run as well.
set -euo pipefail
cd "$(dirname "$0")"
bash ./deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# -O1 keeps the sanitizer build and its tests quick; -g1 gives reports file
# and line.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" \
  -DSKV_SANITIZE=ON -DSKV_FUZZ=ON
cmake --build build-asan -j"$jobs"

# Every report is fatal (the build also has -fno-sanitize-recover=all) and ends
# the process with SIGABRT, which no test mistakes for an expected exit code.
# Reports also go to files, so that one from a program a test runs and whose
# end it does not check still fails the run. Leaks are checked; the slow
# unwinder on malloc gives the platform's libraries whole stacks, so that the
# one suppression (SDL's D-Bus connection in the windowed run) holds.
reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="abort_on_error=1:halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_string_checks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan_platform.supp:print_suppressions=0"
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
