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

# make install into a folder the user cannot write: refused, with the line,
# before anything is built.
mkdir -p "$work/locked"
status=0
as_user make -s -C "$source" install PREFIX="$work/locked/usr" > "$work/out" 2> "$work/err" || status=$?
[ $status != 0 ] || fail "make install into a folder the user cannot write succeeded"
grep -q "$root_line" "$work/err" || fail "make install without root did not say what to run as root"
grep -qx "  make install PREFIX=$work/locked/usr" "$work/err" || fail "make install without root did not give its line"
[ ! -e "$work/locked/usr" ] || fail "make install without root made $work/locked/usr"

# make uninstall of what an install's manifest lists: refused without root,
# and with it every file removed, and the documentation's folder with them.
tree=$work/tree
prefix=$work/prefix
mkdir -p "$tree/build" "$prefix/games" "$prefix/share/doc/klackk" "$prefix/share/man/man6" "$prefix/share/man/man1"
ln -s "$source/scripts" "$tree/scripts"
for file in games/klackk share/doc/klackk/README.md share/doc/klackk/copyright share/man/man6/klackk.6; do
  echo "$prefix/$file" >> "$tree/build/install_manifest.txt"
  : > "$prefix/$file"
done
: > "$prefix/share/man/man1/other.1"
status=0
as_user make -s -f "$source/Makefile" -C "$tree" uninstall > "$work/out" 2> "$work/err" || status=$?
[ $status != 0 ] || fail "make uninstall without root succeeded"
grep -q "$root_line" "$work/err" || fail "make uninstall without root did not say what to run as root"
grep -qx "  make uninstall" "$work/err" || fail "make uninstall without root did not give its line"
[ -e "$prefix/games/klackk" ] || fail "make uninstall without root removed a file"
make -s -f "$source/Makefile" -C "$tree" uninstall > "$work/out" 2> "$work/err" || fail "make uninstall failed"
left=$(cd "$prefix" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./games ./share ./share/doc ./share/man ./share/man/man1 ./share/man/man1/other.1 ./share/man/man6 " ] ||
  fail "make uninstall left: $left"
[ ! -e "$tree/build/install_manifest.txt" ] || fail "make uninstall kept the manifest"
