#!/bin/sh
# A GlusterFS volume of two replicas on this machine, for the test of the
# member file across machines and for its measurement: glusterd with its own
# working directory, in a network namespace of its own (so its ports are no
# one else's), its bricks and three client mounts under DIR.
#
#   volume.sh up DIR                       glusterd, the volume, three mounts (default options)
#   volume.sh configure DIR default|documented|caching
#                                          the volume's options and the mounts' as named:
#                                          the defaults, the README's, or the README's
#                                          volume mounted by clients that keep their
#                                          attribute and page caches
#   volume.sh kill-client DIR N            mount N's client killed (its files then fail)
#   volume.sh down DIR                     everything stopped, unmounted and removed
#
# Runs as root. One at a time on a machine (the callers hold a lock): the
# bricks' sockets live in the system's /var/run/gluster.
set -eu

command=$1
dir=$2
namespace_file=$dir/namespace
volume=klackk
# A loopback address other than 127.0.0.1, which glusterd refuses for a brick.
host=127.0.0.2

in_namespace() { nsenter --net="/run/netns/$(cat "$namespace_file")" "$@"; }
cli() { in_namespace gluster --glusterd-sock="$dir/run/glusterd.socket" --mode=script "$@"; }

mount_clients() {
  for n in 1 2 3; do
    # The client's own log; its process id for kill-client.
    in_namespace glusterfs --volfile-server=$host --volfile-id=$volume \
      --log-file="$dir/log/client$n.log" --pid-file="$dir/run/client$n.pid" "$@" "$dir/m$n"
  done
  for n in 1 2 3; do
    tries=0
    until mountpoint -q "$dir/m$n" && [ -d "$dir/m$n/." ]; do
      tries=$((tries + 1))
      [ $tries -lt 250 ] || { echo "volume.sh: mount $n did not come up" >&2; exit 1; }
      sleep 0.02
    done
  done
}

unmount_clients() {
  for n in 1 2 3; do
    # A mount whose client is gone answers nothing, not even mountpoint.
    umount -l "$dir/m$n" 2>/dev/null || true
    if [ -f "$dir/run/client$n.pid" ]; then
      kill -9 "$(cat "$dir/run/client$n.pid")" 2>/dev/null || true
      rm -f "$dir/run/client$n.pid"
    fi
  done
}

case $command in
up)
  mkdir -p "$dir/glusterd" "$dir/run" "$dir/log" "$dir/brick1" "$dir/brick2" "$dir/m1" "$dir/m2" "$dir/m3"
  name=klackk-glusterfs-$$
  ip netns add "$name"
  echo "$name" > "$namespace_file"
  in_namespace ip link set lo up
  cat > "$dir/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $dir/glusterd
    option run-directory $dir/run
    option glusterd-sockfile $dir/run/glusterd.socket
    option transport-type socket
    option transport.socket.listen-port 24007
    option ping-timeout 0
    option event-threads 1
    option base-port 49152
    option max-port 49200
end-volume
EOF
  in_namespace glusterd -f "$dir/glusterd.vol" -l "$dir/log/glusterd.log" -p "$dir/run/glusterd.pid"
  tries=0
  until cli volume list >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 500 ] || { echo "volume.sh: glusterd did not answer" >&2; exit 1; }
    sleep 0.02
  done
  cli volume create $volume replica 2 $host:"$dir/brick1" $host:"$dir/brick2" force >/dev/null
  cli volume start $volume >/dev/null
  mount_clients
  ;;
configure)
  unmount_clients
  case $3 in
  default)
    for option in performance.quick-read performance.stat-prefetch performance.open-behind client.strict-locks; do
      cli volume reset $volume $option >/dev/null
    done
    mount_clients
    ;;
  documented|caching)
    cli volume set $volume performance.quick-read off >/dev/null
    cli volume set $volume performance.stat-prefetch off >/dev/null
    cli volume set $volume performance.open-behind off >/dev/null
    cli volume set $volume client.strict-locks on >/dev/null
    if [ "$3" = documented ]; then
      mount_clients --direct-io-mode=enable --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0
    else
      # Names and sizes kept for ten minutes, pages kept across opens and changes.
      mount_clients --direct-io-mode=disable --attribute-timeout=600 --entry-timeout=600 --fopen-keep-cache=yes \
        --auto-invalidation=no
    fi
    ;;
  *) echo "volume.sh: configure default, documented or caching" >&2; exit 2 ;;
  esac
  ;;
kill-client)
  kill -9 "$(cat "$dir/run/client$3.pid")"
  ;;
down)
  unmount_clients
  if [ -f "$namespace_file" ]; then
    # The bricks and the self-heal daemon are glusterd's children in spirit
    # only: each keeps a pid file under the run directory.
    # Their sockets in /var/run/gluster are named on their command lines.
    sockets=""
    for pid in $(ip netns pids "$(cat "$namespace_file")" 2>/dev/null); do
      sockets="$sockets $(tr '\0' '\n' < "/proc/$pid/cmdline" 2>/dev/null | sed -n '/^-S$/{n;p;}')"
    done
    for pidfile in "$dir/run/glusterd.pid" $(find "$dir/run" -name '*.pid' 2>/dev/null); do
      [ -f "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null || true
    done
    # Whatever else still runs in the namespace.
    for pid in $(ip netns pids "$(cat "$namespace_file")" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    for socket in $sockets; do
      case $socket in /var/run/gluster/*.socket) rm -f "$socket" ;; esac
    done
    ip netns delete "$(cat "$namespace_file")" 2>/dev/null || true
  fi
  for brick in brick1 brick2; do
    rm -f "/var/log/glusterfs/bricks/$(echo "$dir/$brick" | sed 's|^/||; s|/|-|g').log"
  done
  rm -rf "$dir"
  ;;
*)
  echo "volume.sh: up, configure, kill-client or down" >&2
  exit 2
  ;;
esac
