#!/usr/bin/env bash
# What a one-call account command adds over its round trip to the service:
# the median wall time of `tollvane token list` (one GET /api/token/ to the
# fake service on 127.0.0.1) minus the median time of the same request made
# by curl (its own transfer time, without curl's start-up). Target: <= 10 ms.
# The median of `tollvane version` is printed beside it: on a loaded machine
# the process start dominates the figure.
#   bench/account_command.sh [build dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
bench_init "${1:-${TOLLVANE_BUILD_DIR:-$root/build}}" "${2:-100}"
export NO_COLOR=1
bench_start_fake
bench_credentials '{"api_base":"'"$url"'","access_token":"acc","user_id":7}'

"$bin" token list >/dev/null  # warm-up, and a check that it works
for _ in 1 2 3 4 5; do "$bin" token list >/dev/null; done
: >"$tmp/cmd"
: >"$tmp/rt"
: >"$tmp/ver"
for ((i = 0; i < runs; i++)); do
  s=$EPOCHREALTIME
  "$bin" version >/dev/null
  e=$EPOCHREALTIME
  echo $(( ${e/./} - ${s/./} )) >>"$tmp/ver"
  s=$EPOCHREALTIME
  "$bin" token list >/dev/null
  e=$EPOCHREALTIME
  echo $(( ${e/./} - ${s/./} )) >>"$tmp/cmd"
  curl -s -o /dev/null -w '%{time_total}\n' -H 'Authorization: Bearer acc' -H 'Tollvane-User-Id: 7' \
    "$url/api/token/?p=1&page_size=100" | awk '{printf "%d\n", $1 * 1000000}' >>"$tmp/rt"
done
cmd=$(median_ms <"$tmp/cmd")
rt=$(median_ms <"$tmp/rt")
ver=$(median_ms <"$tmp/ver")
added=$(awk -v a="$cmd" -v b="$rt" 'BEGIN {printf "%.2f", a - b}')
printf 'tollvane token list  median %6.2f ms\nround trip (curl)    median %6.2f ms\nadded by the command        %6.2f ms (target <= 10)\n' \
  "$cmd" "$rt" "$added"
printf 'of which process start (tollvane version median %.2f ms); load average %s\n' "$ver" "$(cut -d' ' -f1 /proc/loadavg)"
printf 'tollvane token list  %s\ntollvane version     %s\n' "$(cpu_runs /dev/null "$bin" token list)" \
  "$(cpu_runs /dev/null "$bin" version)"
awk -v x="$added" 'BEGIN {exit !(x <= 10)}'
