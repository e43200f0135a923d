#!/bin/sh
# Measures KLACKK against typespeed, gtypist and a raw cat, and writes
# bench/RESULTS.md. Builds the game in build-bench (RelWithDebInfo, the
# build that `make play` runs); scripts/install-deps.sh --bench installs
# what is missing: the benchmark library, the peers and the terminal
# emulator that reads their screens (pyte).
#   bench/peers/run.sh [--keys N] [--idle-seconds S] [--only klackk,cat,...]
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KLACKK_BENCH_BUILD:-$root/build-bench}"

sh "$root/scripts/install-deps.sh" --bench

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLACKK_TESTS=OFF -DKLACKK_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target klackk member_bench tick_floor

exec /usr/bin/python3 "$root/bench/peers/measure.py" \
  --klackk "$build/klackk" --tick-floor "$build/bench/tick_floor" --member-bench "$build/bench/member_bench" \
  --results "$root/bench/RESULTS.md" --json "$build/peers.json" "$@"
