#!/bin/sh
# A machine without SDL2's header (Debian's libsdl2-dev): the configure step
# goes on, says that the game is built without sound, and leaves out the
# sound's test; with "build" the game is built too, and runs, linking no
# sound library. pkg-config is shown every package it knows but SDL2.
#
#   silent_build_test.sh SOURCE_DIR [build]
set -eu
source_dir=$1
build=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pkgconfig"
for dir in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  for pc in "$dir"/*.pc; do
    [ -e "$pc" ] && [ "$(basename "$pc")" != sdl2.pc ] && ln -s "$pc" "$work/pkgconfig/" 2>/dev/null || true
  done
done
if ! PKG_CONFIG_LIBDIR="$work/pkgconfig" cmake -S "$source_dir" -B "$work/build" -DKLACKK_TESTS=ON -DKLACKK_BENCH=OFF \
    > "$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "the configure step stopped without SDL2's header" >&2
  exit 1
fi
for said in "the game is built without sound" "terminal_audio_test is left out"; do
  if ! grep -q "$said" "$work/configure.log"; then
    cat "$work/configure.log"
    echo "the configure step did not say: $said" >&2
    exit 1
  fi
done
[ "$build" = build ] || exit 0
if ! cmake --build "$work/build" -j 2 --target klackk > "$work/build.log" 2>&1; then
  tail -30 "$work/build.log"
  echo "the game did not build without SDL2's header" >&2
  exit 1
fi
status=0
"$work/build/klackk" -x > "$work/usage.txt" 2>&1 < /dev/null || status=$?
if [ $status != 1 ] || ! grep -q "Usage" "$work/usage.txt"; then
  cat "$work/usage.txt"
  echo "the silent game did not show its usage and end with 1 (it ended with $status)" >&2
  exit 1
fi
if ldd "$work/build/klackk" | grep -i sdl; then
  echo "the silent game links a sound library" >&2
  exit 1
fi
