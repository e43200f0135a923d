#!/bin/sh
# Runs each fuzz target of a KLACKK_FUZZ build for a while from its seed
# corpus: sh fuzz/run.sh BUILD_DIR [SECONDS_EACH [AT_ONCE]]. New inputs
# gather in BUILD_DIR/fuzz/corpus-NAME, findings in BUILD_DIR/fuzz/findings/.
# With AT_ONCE of 2 or more the targets run side by side, each on a core of
# its own for the same time, each one's output printed once it ends.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-15}
at_once=${3:-1}
mkdir -p "$build/fuzz/findings"
# The targets' working directory goes in memory where there is such a place
# (the replacements' flush to the disk would otherwise set the pace), and
# is removed afterwards: libFuzzer ends without the targets' exit handlers.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/klackk-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch"
fuzz() {
  target=$1
  corpus="$build/fuzz/corpus-$target"
  mkdir -p "$corpus"
  echo "== $target for $seconds s"
  # The targets work in a directory of their own, so every path is absolute.
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz/findings/$target-" "$corpus" "$here/corpus/$target"
}
if [ "$at_once" -lt 2 ]; then
  for target in import_fuzzer ranking_fuzzer; do fuzz "$target"; done
  exit 0
fi
for target in import_fuzzer ranking_fuzzer; do
  fuzz "$target" > "$scratch/$target.log" 2>&1 &
  eval "pid_$target=\$!"
done
failed=0
for target in import_fuzzer ranking_fuzzer; do
  eval "pid=\$pid_$target"
  status=0
  wait "$pid" || status=$?
  cat "$scratch/$target.log"
  [ "$status" = 0 ] || { echo "$target ended with status $status" >&2; failed=1; }
done
exit "$failed"
