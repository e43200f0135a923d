#!/bin/sh
# Installs the Debian packages the build needs, and nothing when all are there.
set -eu

packages="g++ make cmake pkg-config libncurses-dev libsdl2-dev libgtest-dev libbenchmark-dev tmux"
if [ "${1:-}" = "--tests" ]; then
  # The fuzz targets are built with clang and its sanitizer runtimes.
  packages="$packages clang libclang-rt-14-dev"
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
