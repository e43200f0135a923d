#!/bin/sh
# Stops an install or uninstall that would fail for want of root with the one
# line to run as root instead: scripts/check-writable.sh DIRECTORY COMMAND.
set -eu
dir=$1
# The nearest folder that exists is where the install would create the rest.
while [ ! -d "$dir" ]; do
  dir=$(dirname "$dir")
done
[ -w "$dir" ] && exit 0
echo "klackk: $dir cannot be written without root. Run this line as root:" >&2
echo "  $2" >&2
exit 1
