#!/bin/sh
# Runs a test program against a GlusterFS volume set up for it on this
# machine (tests/glusterfs/volume.sh), torn down whatever the test does.
# Where it cannot run (not root, no FUSE, no GlusterFS), it says why and
# ends with 77, which CTest counts as skipped.
set -u
test_program=$1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/machine.sh"
take_glusterfs_machine test

dir=$(mktemp -d /tmp/klackk-glusterfs-XXXXXX)
trap 'sh "$here/volume.sh" down "$dir"' EXIT
trap 'exit 1' HUP INT TERM
started=$(date +%s%N)
seconds_since_start() { echo "$(( ($(date +%s%N) - started) / 1000000 ))" | sed 's/...$/.&/; s/^\./0./'; }
if ! sh "$here/volume.sh" up "$dir"; then
  cat "$dir/log/glusterd.log" 2>/dev/null | tail -20
  skip test "a GlusterFS volume, which did not come up here (its log above)"
fi
echo "The volume was set up in $(seconds_since_start) s."
# Bounded, so that the volume is always taken down here, never left to a kill from outside.
KLACKK_GLUSTERFS_DIR=$dir timeout -s KILL 300 "$test_program"
status=$?
echo "The test's run took $(seconds_since_start) s with the volume's set-up."
exit $status
