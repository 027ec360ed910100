#!/usr/bin/env bash
# The shipped app reads no test hooks: none of the window probe's variable
# names is in the release binary. The test build of the app must show every
# one of them, so the check is known to look for text that a binary keeps.
#   no_test_hooks.sh <release app> <test build of the app> <probe source>
set -uo pipefail
release=$1 probe=$2 source=$3
names=$(grep -o 'TOLLVANE_CONNECT_TEST_[A-Z_]*' "$source" | sort -u)
[ -n "$names" ] || { echo "FAIL: no variable names in $source"; exit 1; }
# The printable text of each binary goes to a file once: a binary holds tens
# of megabytes of it, too much to pass through the shell for every name.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strings -a "$release" >"$work/release" || { echo "FAIL: cannot read $release"; exit 1; }
strings -a "$probe" >"$work/probe" || { echo "FAIL: cannot read $probe"; exit 1; }
status=0
if grep -qF -- TOLLVANE_CONNECT_TEST "$work/release"; then
  echo "FAIL: the release app holds a TOLLVANE_CONNECT_TEST name"
  status=1
fi
for name in $names; do
  if ! grep -qF -- "$name" "$work/probe"; then
    echo "FAIL: the test build lacks $name"
    status=1
  fi
  if grep -qF -- "$name" "$work/release"; then
    echo "FAIL: the release app holds $name"
    status=1
  fi
done
[ "$status" = 0 ] && echo "no test hooks in $release: $(echo $names)"
exit "$status"
