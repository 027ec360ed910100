#!/usr/bin/env bash
# Time from starting tollvane_connect to its first view: the page loaded and
# its script talking to the native side (the first bridge call received).
# Target: under 1.5 s. Runs the test build of the app (the shipped app with
# the window probe, which records the bridge traffic with wall-clock times),
# on a virtual X server of its own, with a temporary home, and ends each run
# after the first answer.
#   bench/desktop_first_view.sh [build dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TOLLVANE_BUILD_DIR:-$root/build}}
runs=${2:-10}
app=$build/tests/desktop/probe/tollvane_connect_probe
[ -x "$app" ] || { echo "no tollvane_connect_probe at $app (build it)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }

tmp=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

. "$root/bench/lib.sh"
bench_display

: >"$tmp/first"
for ((i = 0; i < runs; i++)); do
  report=$tmp/report-$i
  start=$(date +%s%3N)
  TOLLVANE_CONNECT_TEST_REPORT=$report TOLLVANE_CONNECT_TEST_TIMEOUT_MS=30000 \
    TOLLVANE_CONNECT_TEST_EXIT_AFTER=plugin:app\|version,auth_status,menu_bar_main_window_open \
    "$app" 2>/dev/null || { echo "run $i failed" >&2; cat "$report" >&2; exit 1; }
  call=$(awk '$2 == "received" {print $1; exit}' "$report")
  loaded=$(awk '$2 == "load-finished" {print $1; exit}' "$report")
  [ -n "$call" ] && [ -n "$loaded" ] || { echo "run $i: no first view" >&2; cat "$report" >&2; exit 1; }
  shown=$((call > loaded ? call : loaded))
  echo $((shown - start)) >>"$tmp/first"
done

sort -n "$tmp/first" | awk -v runs="$runs" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  {a[NR] = $1}
  END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "first view: median %d ms, min %d ms, max %d ms over %d runs (target < 1500 ms; load average %s)\n", m, a[1], a[NR], runs, load
    exit (m < 1500 ? 0 : 1)
  }'
