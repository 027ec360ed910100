#!/usr/bin/env bash
# The shipped app reads no test hooks: none of the window probe's variable
# names is in the release binary. The test build of the app must show every
# one of them, so the check is known to look for text that a binary keeps.
#   no_test_hooks.sh <release app> <test build of the app> <probe source>
set -uo pipefail
release=$1 probe=$2 source=$3
names=$(grep -o 'TOLLVANE_CONNECT_TEST_[A-Z_]*' "$source" | sort -u)
[ -n "$names" ] || { echo "FAIL: no variable names in $source"; exit 1; }
release_text=$(strings -a "$release") || { echo "FAIL: cannot read $release"; exit 1; }
probe_text=$(strings -a "$probe") || { echo "FAIL: cannot read $probe"; exit 1; }
status=0
if grep -qF -- TOLLVANE_CONNECT_TEST <<<"$release_text"; then
  echo "FAIL: the release app holds a TOLLVANE_CONNECT_TEST name"
  status=1
fi
for name in $names; do
  if ! grep -qF -- "$name" <<<"$probe_text"; then
    echo "FAIL: the test build lacks $name"
    status=1
  fi
  if grep -qF -- "$name" <<<"$release_text"; then
    echo "FAIL: the release app holds $name"
    status=1
  fi
done
[ "$status" = 0 ] && echo "no test hooks in $release: $(echo $names)"
exit "$status"
