#!/bin/sh
# What a user without root is told by the set-up of make play and by make
# install and make uninstall, and what make uninstall removes; nothing is
# built or installed. The user is nobody, run from root as CI runs; where
# the test is not root it is skipped.
set -eu
source_dir=$1
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: the install steps' test runs as root, to run them as a user without it"
  exit 77
fi
# The steps as a user runs them, not with what the make running the tests was given.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR PREFIX
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
fail() {
  echo "$1" >&2
  for file in "$work"/out "$work"/err; do [ -f "$file" ] && sed 's/^/  | /' "$file" >&2; done
  exit 1
}
root_line="Run this line as root"
# The steps from a copy that the user can read wherever the clone is.
source=$work/source
mkdir "$source"
cp -R "$source_dir/scripts" "$source_dir/Makefile" "$source/"
chmod -R a+rX "$source"

# Packages missing, and neither root nor sudo: the one line to run as root,
# nothing else run. (No package is installed for this test's dpkg-query.)
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\necho "$0 $*" >> %s/run\n' "$work" > "$work/bin/apt-get"
chmod 755 "$work/bin/dpkg-query" "$work/bin/apt-get"
for tool in grep id; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
status=0
as_user env PATH="$work/bin" /bin/sh "$source/scripts/install-deps.sh" > "$work/out" 2> "$work/err" || status=$?
[ $status = 1 ] || fail "the set-up without root or sudo ended with $status"
grep -q "$root_line" "$work/err" || fail "the set-up without root or sudo did not say what to run as root"
[ "$(grep -c '^  apt-get update && apt-get install -y .*libncurses-dev' "$work/err")" = 1 ] ||
  fail "the set-up without root or sudo did not give one apt-get line with the packages"
[ ! -e "$work/run" ] || fail "the set-up without root ran apt-get"

# Through make, a refusal is the last thing said: no "Error 1" line of
# make's own after the line to run as root, and nothing run.
# refused_through_make WHAT LAST_LINE (after running make into out and err)
refused_through_make() {
  [ $status != 0 ] || fail "$1 without root succeeded"
  grep -q "$root_line" "$work/err" || fail "$1 without root did not say what to run as root"
  [ "$(tail -n 1 "$work/err")" = "$2" ] || fail "$1 without root did not end with the line to run as root: $2"
  ! grep -q "^make" "$work/out" "$work/err" || fail "$1 without root was followed by make's own words"
}
for tool in sh nproc; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
printf '#!/bin/sh\necho "$0 $*" >> %s/run\n' "$work" > "$work/bin/cmake"
chmod 755 "$work/bin/cmake"
status=0
(cd "$source" && as_user env PATH="$work/bin" "$(command -v make)" play) > "$work/out" 2> "$work/err" || status=$?
refused_through_make "make play's set-up" "$(grep '^  apt-get update && apt-get install' "$work/err")"
[ ! -e "$work/run" ] || fail "make play without root or sudo ran: $(cat "$work/run")"

# make install into a folder the user cannot write: refused, with the line,
# before anything is built.
mkdir -p "$work/locked"
status=0
(cd "$source" && as_user make install PREFIX="$work/locked/usr") > "$work/out" 2> "$work/err" || status=$?
refused_through_make "make install" "  make install PREFIX=$work/locked/usr"
[ ! -e "$work/locked/usr" ] || fail "make install without root made $work/locked/usr"

# An install as make install leaves it, below a DESTDIR: the folders it
# created recorded first (by the install's own step), then its files, with
# the manifest listing them without the DESTDIR. Beside them the folders it
# found (one of them empty), and the files of an install into the prefix
# itself, which are no part of this one.
tree=$work/tree
prefix=$work/prefix
stage=$work/stage
install_folders="games;share/man/man6;share/doc/klackk"
manifest_files="games/klackk share/man/man6/klackk.6.gz share/doc/klackk/README.md share/doc/klackk/copyright
  share/doc/klackk/changelog.gz"
staged_install() {
  rm -rf "$tree" "$stage" "$prefix"
  mkdir -p "$tree/build" "$stage$prefix/games" "$stage$prefix/share/man/man1" "$prefix/games"
  : > "$stage$prefix/share/man/man1/other.1"
  : > "$prefix/games/klackk"
  ln -s "$source/scripts" "$tree/scripts"
  KLACKK_INSTALL_RECORD="$tree/build/install_record.txt" DESTDIR="$stage" cmake -DCMAKE_INSTALL_PREFIX="$prefix" \
    "-DKLACKK_INSTALL_FOLDERS=$install_folders" -P "$source_dir/cmake/RecordInstallFolders.cmake"
  for file in $manifest_files; do
    echo "$prefix/$file" >> "$tree/build/install_manifest.txt"
    mkdir -p "$(dirname "$stage$prefix/$file")"
    # One file of the manifest is gone already.
    [ "$file" = share/doc/klackk/changelog.gz ] || : > "$stage$prefix/$file"
  done
  chmod -R a+rX "$work"
}

# make uninstall of it: refused without root, with the line and nothing
# removed.
staged_install
status=0
(cd "$tree" && as_user make -f "$source/Makefile" uninstall) > "$work/out" 2> "$work/err" || status=$?
refused_through_make "make uninstall" "  make uninstall"
[ -e "$stage$prefix/games/klackk" ] || fail "make uninstall without root removed a file"

# With root, whether told the DESTDIR again or not: the staged files removed,
# each said once and only those that were there, the folders the install
# created removed, those it found kept, the prefix's own files untouched.
for destdir in "" "DESTDIR=$stage"; do
  staged_install
  (cd "$tree" && make -s -f "$source/Makefile" uninstall $destdir) > "$work/out" 2> "$work/err" ||
    fail "make uninstall $destdir failed"
  removed=$(grep '^Removed .*[^/]$' "$work/out" | sort | tr '\n' ' ')
  [ "$removed" = "Removed $stage$prefix/games/klackk Removed $stage$prefix/share/doc/klackk/README.md \
Removed $stage$prefix/share/doc/klackk/copyright Removed $stage$prefix/share/man/man6/klackk.6.gz " ] ||
    fail "make uninstall $destdir said: $removed"
  left=$(cd "$stage$prefix" && find . | sort | tr '\n' ' ')
  [ "$left" = ". ./games ./share ./share/man ./share/man/man1 ./share/man/man1/other.1 " ] ||
    fail "make uninstall $destdir left: $left"
  [ -e "$prefix/games/klackk" ] || fail "make uninstall $destdir removed the file of an install into the prefix itself"
  [ ! -e "$tree/build/install_manifest.txt" ] && [ ! -e "$tree/build/install_record.txt" ] ||
    fail "make uninstall $destdir kept the manifest or the record"
done
