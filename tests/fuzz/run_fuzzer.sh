#!/usr/bin/env bash
# One short, repeatable fuzzing run: run_fuzzer.sh FUZZER WORKDIR SEEDS [libFuzzer options...]
# New inputs go to WORKDIR/corpus (emptied first), never into the checked-in
# seeds; a crashing input is written to WORKDIR/ and named in the output.
set -euo pipefail
fuzzer=$1 work=$2 seeds=$3
shift 3
# The targets write their input to scratch files: keep them in memory when we can.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# Leaks are checked after every input, whatever the caller's settings.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1"
rm -rf "$work"
mkdir -p "$work/corpus"
exec "$fuzzer" -seed=1 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds"
