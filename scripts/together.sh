#!/bin/sh
# Serves KLACKK for a class: the browser's site, and for every page that
# connects one program of the game, run in DIRECTORY, where the terminal
# players of that directory play too: one member file, one ranking. With
# CLASSES, a folder of classes instead: each folder in it a class of its own.
#
#   together.sh --check DIRECTORY PLAYERS PER_ADDRESS CLASSES CERTIFICATE KEY
#   together.sh DIRECTORY PLAYERS PER_ADDRESS CLASSES CERTIFICATE KEY ADDRESS PORT NAMES SITE PROGRAM SERVER [OPTION...]
#
# The first form checks what make together is told before anything is
# built; the second serves (CLASSES, CERTIFICATE, KEY and NAMES may be
# empty; NAMES are further names the server is reached by, blank-separated;
# the options go to klackk-class as they are). With a certificate and its
# key the site and its connections are served over TLS (https and wss),
# which the page's sound needs away from this machine itself.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
most_players=10000

# A whole number from 1 to the most there may be, or the script ends here.
check_number() {
  case $2 in
    ''|*[!0-9]*|0*) ok=no ;;
    *) if [ ${#2} -gt ${#most_players} ] || [ "$2" -gt $most_players ]; then ok=no; else ok=yes; fi ;;
  esac
  if [ $ok = no ]; then
    echo "klackk: $1 is a whole number from 1 to $most_players, not $2" >&2
    exit 2
  fi
}

check() {
  directory=$1 players=$2 per_address=$3 classes=$4 certificate=$5 key=$6
  if [ -n "$classes" ]; then
    if [ ! -d "$classes" ]; then
      echo "klackk: CLASSES=$classes is not a directory: give the folder that holds a folder for each class" >&2
      exit 2
    fi
  elif [ ! -d "$directory" ]; then
    echo "klackk: DIR=$directory is not a directory: give the directory of the class's files (its klackk.mem)" >&2
    exit 2
  fi
  check_number PLAYERS "$players"
  check_number PER_ADDRESS "$per_address"
  if [ -n "$certificate$key" ]; then
    for file in "$certificate" "$key"; do
      if [ -z "$file" ] || [ ! -r "$file" ]; then
        echo "klackk: TLS needs CERT and KEY, each a readable PEM file: ${file:-one is missing}" >&2
        exit 2
      fi
    done
  fi
}

if [ "${1:-}" = "--check" ]; then
  [ $# -eq 7 ] || { echo "usage: together.sh --check DIRECTORY PLAYERS PER_ADDRESS CLASSES CERTIFICATE KEY" >&2; exit 2; }
  shift
  check "$@"
  exit 0
fi
if [ $# -lt 12 ]; then
  echo "usage: together.sh DIRECTORY PLAYERS PER_ADDRESS CLASSES CERTIFICATE KEY ADDRESS PORT NAMES SITE PROGRAM SERVER [OPTION...]" >&2
  exit 2
fi
check "$1" "$2" "$3" "$4" "$5" "$6"
directory=$1 players=$2 per_address=$3 classes=$4 certificate=$5 key=$6 address=$7 port=$8 names=$9
site=${10} program=${11} server=${12}
shift 12
for path in "$site/index.html" "$program" "$server"; do
  if [ ! -e "$path" ]; then
    echo "klackk: $path is missing: build it first" >&2
    exit 1
  fi
done
set -- --site="$site" --teacher-site="$root/class_server/teacher_page" --program="$program" \
  --listen="$address" --port="$port" --players="$players" --per-address="$per_address" "$@"
if [ -n "$classes" ]; then
  set -- --classes="$(cd "$classes" && pwd)" "$@"
else
  set -- --directory="$(cd "$directory" && pwd)" "$@"
fi
[ -n "$certificate" ] && set -- --cert="$certificate" --key="$key" "$@"
for name in $names; do
  set -- --name="$name" "$@"
done
exec "$server" "$@"
