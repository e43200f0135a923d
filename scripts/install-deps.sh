#!/bin/sh
# Installs the Debian packages the build needs, and nothing when all are there:
# the game's alone, with --tests also the test tools, with --bench the
# benchmarks' and with --package the packaging tools.
#   scripts/install-deps.sh [--tests|--web|--together|--bench|--package] [--check]
set -eu
# With --check after the option, nothing is installed: where what is missing
# cannot be (no root, no sudo), the line to run as root is printed and the
# status is 1, else it is 0.
check=false
case " $* " in *" --check "*) check=true ;; esac

# The game: a compiler, CMake, terminfo (libncurses-dev) and the sound
# library's header (without it the game is built silent).
packages="g++ make cmake pkg-config libncurses-dev libsdl2-dev"
# The browser build: emscripten, acorn for its optimizer, terser for the site's scripts.
web_packages="emscripten node-acorn node-terser python3"
if [ "${1:-}" = "--web" ]; then
  packages="cmake make $web_packages"
fi
# Playing together: the game for the server and the site, and the class
# server's libraries (Boost's headers, OpenSSL for TLS).
class_packages="libboost1.81-dev libssl-dev"
if [ "${1:-}" = "--together" ]; then
  packages="$packages $web_packages $class_packages"
fi
# The benchmarks: their library, the two typing programs bench/peers/run.sh
# measures the game against, the terminal emulator that reads their
# screens, for Debian's python, and perf and valgrind, which count an idle
# tick's time and instructions.
bench_packages="libbenchmark-dev typespeed gtypist python3 python3-pyte linux-perf valgrind"
# The package: dpkg-shlibdeps, which finds the package's dependencies, and
# file, with which CPack picks out the executables to give it.
package_packages="dpkg-dev file"
if [ "${1:-}" = "--bench" ]; then
  packages="$packages $bench_packages"
fi
if [ "${1:-}" = "--tests" ]; then
  # The tests, the benchmarks (each run once among the tests), the terminal
  # the whole-game tests play in, and clang with its sanitizer runtimes for
  # the fuzz targets.
  packages="$packages libgtest-dev $bench_packages tmux clang libclang-rt-dev"
  # The word table's generator checks the committed source.
  packages="$packages python3"
  # The real-terminal tests read the screen through a terminal emulator, and
  # draw it for the terminal types players have (their terminfo entries).
  packages="$packages libvterm-dev ncurses-term"
  # The browser build is tested under node and in a headless Chromium.
  packages="$packages $web_packages nodejs googletest chromium chromium-driver python3-selenium"
  # and in Firefox (through its own WebDriver BiDi) and WebKitGTK (through
  # WebKitWebDriver, on an X server of the test's own).
  packages="$packages firefox-esr webkit2gtk-driver xvfb"
  # Playing together is tested through the class server, built here, over
  # TLS too with a certificate that openssl makes.
  packages="$packages $class_packages openssl"
  # klackk.mem across machines is tested on a GlusterFS volume of this
  # machine's own, in a network namespace, mounted through FUSE.
  packages="$packages glusterfs-server glusterfs-client iproute2 util-linux"
  # The package is built with the packaging tools alone.
  packages="$packages $package_packages"
fi
if [ "${1:-}" = "--package" ]; then
  packages="$packages $package_packages"
fi

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

install_line="apt-get update && apt-get install -y --no-install-recommends$missing"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  # Without root, sudo installs them; without sudo either, the user is told
  # the one line to run as root rather than shown a shell error.
  if ! command -v sudo >/dev/null 2>&1; then
    echo "klackk: some Debian packages are missing, and installing them needs root. Run this line as root, then make again:" >&2
    echo "  $install_line" >&2
    exit 1
  fi
  sudo="sudo"
fi
$check && exit 0
echo "Installing:$missing"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
