#!/bin/sh
# What the links get of the static libcurl (cmake/curl-archive.sh <script>):
# the archive a curl build still holding the lock is about to write, not none
# or the one before it; no new copy when it did not change (so nothing is
# linked again); a new one when it did; a clear failure when there is none.
set -eu
script=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/curl-archive-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail=0
check() {  # <what> <condition...>
  what=$1
  shift
  "$@" || { echo "FAIL: $what"; fail=1; }
}
archive=$dir/prefix/lib/libcurl.a copy=$dir/build/curl/libcurl.a
mkdir -p "$dir/prefix/lib"
export TOLLVANE_CURL_LOCK="$dir/lock"

# A curl build holds the lock and writes the archive only after a while.
: >"$TOLLVANE_CURL_LOCK"
flock "$TOLLVANE_CURL_LOCK" sh -c ': >"$2"; sleep 1; echo first >"$1"' sh "$archive" "$dir/held" &
holder=$!
while [ ! -e "$dir/held" ]; do sleep 0.05; done
check "the copy waits for the curl build" sh "$script" "$archive" "$copy" "none"
check "the copy is the archive that build wrote" grep -qx first "$copy"
wait "$holder"

# Unchanged: the copy keeps its time, so the links are not redone.
touch -d '2001-01-01 00:00' "$copy"
check "an unchanged archive is not copied again" sh "$script" "$archive" "$copy" "none"
check "the unchanged copy kept its time" test -z "$(find "$copy" -newermt '2002-01-01')"

# Changed: copied again.
echo second >"$archive"
check "a changed archive is copied" sh "$script" "$archive" "$copy" "none"
check "the copy is the new archive" grep -qx second "$copy"

# None: a failure that says what to do, without a lock to wait for.
rm -f "$archive"
unset TOLLVANE_CURL_LOCK
if out=$(sh "$script" "$archive" "$copy" "No static libcurl: run scripts/install-deps" 2>&1); then
  echo "FAIL: a missing archive is reported as success"
  fail=1
fi
check "a missing archive says what to do" test "$out" = "No static libcurl: run scripts/install-deps"
exit "$fail"
