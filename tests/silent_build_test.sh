#!/bin/sh
# A machine without SDL2's header (Debian's libsdl2-dev): the configure step
# goes on, says that the game is built without sound, and leaves out the
# sound's test. pkg-config is shown every package it knows but SDL2.
set -eu
source_dir=$1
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
