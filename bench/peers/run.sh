#!/bin/sh
# Measures KLACKK against typespeed, gtypist and a raw cat, and writes
# bench/RESULTS.md. Builds the game in build-bench (RelWithDebInfo, the
# build that `make play` runs) and installs the peers and the terminal
# emulator that reads their screens (pyte) when they are missing.
#   bench/peers/run.sh [--keys N] [--idle-seconds S] [--only klackk,cat,...]
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KLACKK_BENCH_BUILD:-$root/build-bench}"

missing=""
for p in typespeed gtypist python3 python3-pyte; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi
sh "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLACKK_TESTS=OFF -DKLACKK_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target klackk member_bench
c++ -std=c++20 -O2 -Wall -Wextra -o "$build/tick_floor" "$root/bench/peers/tick_floor.cpp"

# Typespeed lives in /usr/games, which a root shell's PATH may lack.
PATH="$PATH:/usr/games" exec /usr/bin/python3 "$root/bench/peers/measure.py" \
  --klackk "$build/klackk" --tick-floor "$build/tick_floor" --member-bench "$build/bench/member_bench" \
  --results "$root/bench/RESULTS.md" --json "$build/peers.json" "$@"
