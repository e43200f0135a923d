#!/bin/sh
# Serves KLACKK for a class: the browser's site, and for every page that
# connects one program of the game, run in DIRECTORY, where the terminal
# players of that directory play too: one member file, one ranking.
#
#   together.sh DIRECTORY ADDRESS PORT PLAYERS SITE PROGRAM [CERTIFICATE KEY]
#
# With a certificate and its key the site and its connections are served
# over TLS (https and wss), which the page's sound needs away from localhost.
set -eu
if [ $# -ne 6 ] && [ $# -ne 8 ]; then
  echo "usage: together.sh DIRECTORY ADDRESS PORT PLAYERS SITE PROGRAM [CERTIFICATE KEY]" >&2
  exit 2
fi
directory=$1 address=$2 port=$3 players=$4 site=$5 program=$6 certificate=${7:-} key=${8:-}
case $players in
  ''|*[!0-9]*|0*)
    echo "klackk: the number of players is a whole number above 0, not $players" >&2
    exit 2 ;;
esac
if ! command -v websocketd >/dev/null 2>&1; then
  echo "klackk: websocketd is missing: install Debian's package websocketd" >&2
  exit 1
fi
for path in "$site/index.html" "$program"; do
  if [ ! -e "$path" ]; then
    echo "klackk: $path is missing: build it first" >&2
    exit 1
  fi
done
case $site in /*) ;; *) site=$(pwd)/$site ;; esac
case $program in /*) ;; *) program=$(pwd)/$program ;; esac
scheme=http
set --
if [ -n "$certificate" ]; then
  case $certificate in /*) ;; *) certificate=$(pwd)/$certificate ;; esac
  case $key in /*) ;; *) key=$(pwd)/$key ;; esac
  scheme=https
  set -- --ssl --sslcert="$certificate" --sslkey="$key"
fi
cd "$directory"
shown=$address
[ "$address" = "0.0.0.0" ] && shown=$(hostname)
echo "KLACKK for the class is at $scheme://$shown:$port/ (for $players players at once; the files are in $(pwd); Ctrl-C stops the server)"
# websocketd's Go runtime runs on every core unless told: then each line
# that a program writes (an idle game's clock, 19 a second) wakes threads
# on several cores, and websocketd takes more than twice the CPU for it
# that it takes on one. One core for every 50 players keeps a key's way as
# short as on every core; a GOMAXPROCS in the environment is taken as it is.
if [ -z "${GOMAXPROCS:-}" ]; then
  cores=$(nproc 2>/dev/null || echo 1)
  GOMAXPROCS=$(( (players + 49) / 50 ))
  [ "$GOMAXPROCS" -gt "$cores" ] && GOMAXPROCS=$cores
  export GOMAXPROCS
fi
# One program for each page, at most PLAYERS at once; a page closed is a
# hang-up to its program, with a second to put its files right before
# the signals follow. Only pages of this site may connect.
exec websocketd --address="$address" --port="$port" --staticdir="$site" \
  --maxforks="$players" --closems=1000 --sameorigin=true --passenv=PATH,TZ \
  --header-http="X-Klackk-Players: $players" --loglevel=error "$@" "$program"
