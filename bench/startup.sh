#!/usr/bin/env bash
# Start-to-exit time and peak memory of `tollvane version` and `tollvane --help`.
# Targets: median wall time < 5 ms, peak resident memory < 10 MB, and
# `tollvane version` within 1.3x of `git --version` timed in the same run
# (alternating, so that the machine's load weighs on both alike; the fastest runs
# of each are compared, the medians shown beside them).
#   bench/startup.sh [path/to/tollvane] [runs]
# Uses hyperfine when it is installed, else a timing loop on bash's
# EPOCHREALTIME; peak memory comes from /usr/bin/time (maximum resident set).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-${TOLLVANE_BUILD_DIR:-$root/build}/cli/tollvane}
runs=${2:-200}
[ -x "$bin" ] || { echo "no tollvane binary at $bin" >&2; exit 1; }

# A throw-away configuration directory, so the user's own settings play no part.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/xdg TOLLVANE_NO_UPDATE_CHECK=1

median_ms() {  # reads microseconds, one per line
  sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f", m/1000}'
}

# The cost of starting any process on this machine, for comparison.
s=$EPOCHREALTIME
for ((i = 0; i < 50; i++)); do /bin/true; done
e=$EPOCHREALTIME
awk -v us=$(( (${e/./} - ${s/./}) / 50 )) 'BEGIN {printf "baseline /bin/true       %6.2f ms per start\n", us/1000}'

status=0
for args in "version" "--help"; do
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 10 --runs "$runs" "$bin $args" --export-json "$tmp/h.json" >/dev/null
    med=$(python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$tmp/h.json")
  else
    for _ in 1 2 3 4 5 6 7 8 9 10; do "$bin" $args >/dev/null 2>&1 || true; done  # warm-up
    : >"$tmp/t"
    for ((i = 0; i < runs; i++)); do
      s=$EPOCHREALTIME
      "$bin" $args >/dev/null 2>&1 || true
      e=$EPOCHREALTIME
      echo $(( (${e/./} - ${s/./}) )) >>"$tmp/t"
    done
    med=$(median_ms <"$tmp/t")
  fi
  peak_kb=0
  for _ in 1 2 3 4 5; do
    /usr/bin/time -o "$tmp/mem" -f '%M' "$bin" $args >/dev/null 2>&1 || true
    kb=$(tail -n1 "$tmp/mem")
    (( kb > peak_kb )) && peak_kb=$kb
  done
  peak_mb=$(awk -v k="$peak_kb" 'BEGIN {printf "%.1f", k/1024}')
  verdict=ok
  if awk -v m="$med" -v p="$peak_mb" 'BEGIN {exit !(m >= 5 || p >= 10)}'; then verdict=OVER; status=1; fi
  printf 'tollvane %-8s median %6s ms  peak %5s MB  (%d runs)  %s\n' "$args" "$med" "$peak_mb" "$runs" "$verdict"
done

# Paired with git: one run of each in turn, fastest and median runs compared.
# On a machine loaded by other work the fastest runs are the least disturbed,
# so the ratio of the minima is the main figure and the aim applies to it.
min_ms() { sort -n | awk 'NR == 1 {printf "%.2f", $1/1000}'; }
if command -v git >/dev/null; then
  : >"$tmp/g"; : >"$tmp/v"
  for ((i = 0; i < runs; i++)); do
    s=$EPOCHREALTIME; git --version >/dev/null 2>&1; e=$EPOCHREALTIME
    echo $(( (${e/./} - ${s/./}) )) >>"$tmp/g"
    s=$EPOCHREALTIME; "$bin" version >/dev/null 2>&1 || true; e=$EPOCHREALTIME
    echo $(( (${e/./} - ${s/./}) )) >>"$tmp/v"
  done
  g=$(median_ms <"$tmp/g"); v=$(median_ms <"$tmp/v")
  gmin=$(min_ms <"$tmp/g"); vmin=$(min_ms <"$tmp/v")
  ratio=$(awk -v a="$v" -v b="$g" 'BEGIN {printf "%.2f", a/b}')
  ratio_min=$(awk -v a="$vmin" -v b="$gmin" 'BEGIN {printf "%.2f", a/b}')
  verdict=ok
  if awk -v r="$ratio_min" 'BEGIN {exit !(r > 1.3)}'; then verdict=OVER; status=1; fi
  printf 'paired: git --version min %s ms median %s ms, tollvane version min %s ms median %s ms, ratio min %s median %s (target 1.3 on the minima)  %s\n' \
    "$gmin" "$g" "$vmin" "$v" "$ratio_min" "$ratio" "$verdict"
  # Page faults do not depend on the machine's load (perf, where it may count them).
  if command -v perf >/dev/null && perf stat -x, -e page-faults true >/dev/null 2>&1; then
    faults() { perf stat -x, -e page-faults -r 20 "$@" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}'; }
    printf 'page faults: git --version %s, tollvane version %s\n' "$(faults git --version)" "$(faults "$bin" version)"
  fi
fi
exit $status
