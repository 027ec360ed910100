#!/bin/sh
# curl-archive.sh <static libcurl> <copy for the links> <message when there is none>
# Copies the static libcurl into the build folder for the links, and only when
# it changed, so that they are not redone for nothing. A curl build started
# beside the compile (scripts/run) holds the lock TOLLVANE_CURL_LOCK names for
# its whole run: its end is waited for first.
set -eu
archive=$1 copy=$2
if [ -n "${TOLLVANE_CURL_LOCK:-}" ] && [ -e "$TOLLVANE_CURL_LOCK" ]; then
  flock -s "$TOLLVANE_CURL_LOCK" true
fi
if [ ! -f "$archive" ]; then
  echo "$3" >&2
  exit 1
fi
cmp -s "$archive" "$copy" 2>/dev/null && exit 0
mkdir -p "$(dirname "$copy")"
cp "$archive" "$copy.tmp"
mv -f "$copy.tmp" "$copy"
