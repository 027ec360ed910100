#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: <program> <seed folder> <artifact folder> <seconds>.
# New inputs it finds go to a temporary folder, so the seed corpus in the tree
# is only read. A crashing input is kept in the artifact folder, whose path
# libFuzzer prints; reproduce it with `<program> <that file>`.
set -uo pipefail
program=$1 seeds=$2 artifacts=$3 seconds=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts" "$work/new"
dirs=("$work/new")
[ -d "$seeds" ] && dirs+=("$seeds")
# A slow input (over 10 s) counts as a finding, as a hang of the parser would
# be; memory is capped below the machine's so one input cannot starve the rest.
"$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "${dirs[@]}" >"$work/log" 2>&1
rc=$?
if [ "$rc" = 0 ]; then tail -n 12 "$work/log"; else tail -n 200 "$work/log"; fi
exit "$rc"
