# Sourced by the GlusterFS test and by its measure before either sets up a
# volume (volume.sh): where this machine cannot hold one (not root, no FUSE,
# no GlusterFS) it says why and ends with 77, which CTest counts as skipped;
# otherwise it takes the machine's one volume, waiting for another run's.
#   take_glusterfs_machine WHAT     WHAT: "test" or "measure", for the messages
take_glusterfs_machine() {
  skip() {
    echo "SKIPPED: the GlusterFS $1 needs $2"
    exit 77
  }
  [ "$(id -u)" = 0 ] || skip "$1" "root (to mount the volume and make a network namespace)"
  [ -c /dev/fuse ] || skip "$1" "/dev/fuse"
  for tool in glusterd glusterfs gluster ip nsenter flock mountpoint; do
    command -v $tool >/dev/null 2>&1 || skip "$1" "$tool (Debian's glusterfs-server, glusterfs-client, iproute2, util-linux)"
  done
  # The bricks' sockets live in the system's /var/run/gluster: one volume at a time.
  exec 9>/tmp/klackk-glusterfs.lock
  flock -w 600 9 || { echo "another GlusterFS run held the machine for 10 minutes" >&2; exit 1; }
}
