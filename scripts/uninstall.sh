#!/bin/sh
# Removes what the last make install put in place: the files its manifest
# lists, below the DESTDIR it was given, then the folders it created, once
# they are empty (its record, build/install_record.txt).
#   scripts/uninstall.sh [--check] BUILD_DIR [DESTDIR]
# A DESTDIR given here is used in place of the install's. With --check,
# only whether the files can be removed without root is found out: if not,
# the one line to run as root is printed and the status is 1.
set -eu
check=false
if [ "$1" = "--check" ]; then
  check=true
  shift
fi
build=$1
manifest=$build/install_manifest.txt
record=$build/install_record.txt
if [ ! -f "$manifest" ]; then
  # Nothing to check: the uninstall itself says so.
  $check && exit 0
  echo "klackk: $manifest is missing: nothing is known to be installed from this folder" >&2
  exit 1
fi
recorded=""
[ -f "$record" ] && recorded=$(sed -n '1s/^destdir=//p' "$record")
if [ $# -ge 2 ]; then
  destdir=$2
  again="make uninstall DESTDIR=$destdir"
else
  destdir=$recorded
  again="make uninstall"
fi

sh "$(dirname "$0")/check-writable.sh" "$destdir$(head -n 1 "$manifest")" "$again"
$check && exit 0

while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  if [ -e "$destdir$file" ] || [ -L "$destdir$file" ]; then
    rm -f -- "$destdir$file"
    echo "Removed $destdir$file"
  fi
done < "$manifest"
# The folders are the install's only below its own DESTDIR; deepest first, and
# each only once nothing else is left in it.
if [ -f "$record" ] && [ "$destdir" = "$recorded" ]; then
  sed 1d "$record" | while IFS= read -r folder; do
    if [ -n "$folder" ] && rmdir -- "$destdir$folder" 2>/dev/null; then
      echo "Removed $destdir$folder/"
    fi
  done
fi
rm -f -- "$manifest" "$record"
