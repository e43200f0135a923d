#!/bin/sh
# Lost updates and lock waits on a GlusterFS volume of two replicas set up on
# this machine (tests/glusterfs/volume.sh) and mounted three times: 4 counter
# processes on each mount, 834 updates each (10,008 in all), with the
# volume's default options and with the documented ones, without and with
# the care the game takes of klackk.mem. As root.
#   bench/network_file_system/run.sh [UPDATES_EACH]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
volume_script=$here/../../tests/glusterfs/volume.sh
each=${1:-834}

. "$here/../../tests/glusterfs/machine.sh"
take_glusterfs_machine measure
dir=$(mktemp -d /tmp/klackk-glusterfs-XXXXXX)
trap 'sh "$volume_script" down "$dir"' EXIT
trap 'exit 1' HUP INT TERM
sh "$volume_script" up "$dir"

echo "| volume and mounts | program | updates lost of $((12 * each)) | lock wait median ms | p90 ms | max ms |"
echo "|---|---|---|---|---|---|"
for options in default documented; do
  sh "$volume_script" configure "$dir" $options
  for care in plain care; do
    python3 -c "import struct; open('$dir/m1/counter', 'wb').write(struct.pack('<q', 0))"
    sleep 1.5  # past the clients' caches of the file's last round
    pids=""
    for mount in 1 2 3; do
      for process in 1 2 3 4; do
        python3 "$here/counter.py" "$dir/m$mount/counter" "$each" $care > "$dir/waits.$mount.$process" &
        pids="$pids $!"
      done
    done
    # Each counter's own status: one that failed fails the run.
    for pid in $pids; do wait "$pid"; done
    total=$(python3 -c "import struct; print(struct.unpack('<q', open('$dir/brick1/counter', 'rb').read())[0])")
    cat "$dir"/waits.* | sort -n > "$dir/waits"
    n=$(wc -l < "$dir/waits")
    median=$(sed -n "$(( (n + 1) / 2 ))p" "$dir/waits")
    p90=$(sed -n "$(( n * 9 / 10 ))p" "$dir/waits")
    max=$(tail -n 1 "$dir/waits")
    echo "| $options | $care | $((12 * each - total)) | $median | $p90 | $max |"
  done
done
