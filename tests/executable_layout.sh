#!/bin/sh
# How the program is laid out for the loader: <program> <packed: ON|OFF>.
# It must stay position-independent (it parses what other programs and the
# network send, and holds the user's keys: a fixed address would tell an
# attacker where everything is), and where the linker packs relative
# relocations it must have packed them, or every start reads 620 KB more.
set -eu
program=$1 packed=$2
header=$(readelf -h "$program")
dynamic=$(readelf -d "$program")
fail=0
echo "$header" | grep -Eq 'Type:[[:space:]]+DYN' || { echo "not position-independent: $(echo "$header" | grep Type:)"; fail=1; }
echo "$dynamic" | grep -Eq 'FLAGS_1.*PIE' || { echo "no PIE flag in the dynamic section"; fail=1; }
case $packed in
  ON | on | 1 | TRUE | true)
    echo "$dynamic" | grep -Eq '\(RELR\)' || { echo "relative relocations not packed"; fail=1; }
    count=$(echo "$dynamic" | awk '/RELACOUNT/ {print $3}')
    if [ -n "$count" ] && [ "$count" -gt 1000 ]; then echo "$count relative relocations left unpacked"; fail=1; fi
    ;;
esac
[ "$fail" = 0 ] && echo "position-independent, relocations packed: $packed"
exit "$fail"
