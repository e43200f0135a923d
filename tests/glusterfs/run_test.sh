#!/bin/sh
# Runs a test program against a GlusterFS volume set up for it on this
# machine (tests/glusterfs/volume.sh), torn down whatever the test does.
# Where it cannot run (not root, no FUSE, no GlusterFS), it says why and
# ends with 77, which CTest counts as skipped.
set -u
test_program=$1
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIPPED: the GlusterFS test needs $1"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "root (to mount the volume and make a network namespace)"
[ -c /dev/fuse ] || skip "/dev/fuse"
for tool in glusterd glusterfs gluster ip nsenter flock mountpoint; do
  command -v $tool >/dev/null 2>&1 || skip "$tool (Debian's glusterfs-server, glusterfs-client, iproute2, util-linux)"
done

# One volume at a time on the machine: other builds' runs wait here.
exec 9>/tmp/klackk-glusterfs.lock
flock -w 600 9 || { echo "run_test.sh: another GlusterFS test held the machine for 10 minutes" >&2; exit 1; }

dir=$(mktemp -d /tmp/klackk-glusterfs-XXXXXX)
trap 'sh "$here/volume.sh" down "$dir"' EXIT
trap 'exit 1' HUP INT TERM
started=$(date +%s%N)
seconds_since_start() { echo "$(( ($(date +%s%N) - started) / 1000000 ))" | sed 's/...$/.&/; s/^\./0./'; }
if ! sh "$here/volume.sh" up "$dir"; then
  cat "$dir/log/glusterd.log" 2>/dev/null | tail -20
  skip "a GlusterFS volume, which did not come up here (its log above)"
fi
echo "The volume was set up in $(seconds_since_start) s."
# Bounded, so that the volume is always taken down here, never left to a kill from outside.
KLACKK_GLUSTERFS_DIR=$dir timeout -s KILL 300 "$test_program"
status=$?
echo "The test's run took $(seconds_since_start) s with the volume's set-up."
exit $status
