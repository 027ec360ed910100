#!/usr/bin/env bash
# The desktop app's memory over a user's trial, on the real clock: the test
# build of tollvane_connect (the shipped app with the window probe), signed in
# through its sidecar against the fake service, on a virtual X server of its
# own with a temporary home. Every minute the user visits each view in turn
# and opens three tools' details; a benchmark of two stand-in agents (about
# two minutes of live progress each) runs at minutes 2, 17 and 32, the
# repository picked once through the folder chooser; at minute 22 the window
# grows to 1680×1110 and at minute 37 it goes back to 1120×740. Each minute
# it reads the resident (RSS) and proportional (PSS) memory of the app, of
# its web process and of all its processes together from /proc, the web
# process's footprint as WebKit measures it against its memory limit (the
# private dirty pages of its anonymous mappings), and the number of the
# page's elements, and ends with the figures at the start, at 17 minutes and
# at the end.
#   bench/desktop_trial_memory.sh [build dir] [minutes]
# KEEP_SAMPLES=<file> keeps the minute samples ("minute app-rss app-pss
# web-rss web-pss all-rss all-pss web-footprint elements", MB); KEEP_REPORT=<file> the
# probe's report of what crossed the bridge.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TOLLVANE_BUILD_DIR:-$root/build}}
minutes=${2:-45}
for p in xdotool jq git; do
  command -v $p >/dev/null || { echo "$p is needed" >&2; exit 1; }
done
. "$root/bench/lib.sh"
# Room for the larger window.
BENCH_SCREEN=1920x1200x24 bench_desktop_init "$build"
trap 'echo "failed (status $?) at line $LINENO: $BASH_COMMAND; the app said:" >&2; tail -n 20 "$tmp/stderr" >&2' ERR
export GSETTINGS_BACKEND=memory

# The benchmark's task repository and stand-in agents (two minutes of work
# each), and a stand-in grader that passes once an agent has finished.
repo=$tmp/work/task steps=240
"$root/tests/desktop/tools/benchmark_task.sh" "$repo" "$tmp/bin" $steps
cat >"$tmp/bin/go" <<GO
#!/bin/sh
[ "\$1" = test ] || exit 2
[ -e notes-$steps.md ]
GO
chmod +x "$tmp/bin/go"
export PATH="$tmp/bin:$PATH"

report=$tmp/report
mkdir -p "$tmp/requests"
TOLLVANE_CONNECT_TEST_REPORT=$report TOLLVANE_CONNECT_TEST_REQUESTS=$tmp/requests "$app" 2>"$tmp/stderr" &
app_pid=$!

# Runs a script expression in the page (with the window tests' helpers at
# hand) and prints its value as JSON; empty when the page did not answer or
# the value was none.
answers() { grep -c ' inspected \| inspect-failed ' "$report" || true; }
page() {  # <expression>
  local before deadline
  before=$(answers)
  { cat "$root/tests/desktop/window_page.js" && printf '\n(%s)\n' "$1"; } >"$tmp/question.js"
  mv "$tmp/question.js" "$tmp/requests/question.js"
  deadline=$((SECONDS + 30))
  until (($(answers) > before)); do
    ((SECONDS < deadline)) || return 0
    sleep 0.1
  done
  grep ' inspected \| inspect-failed ' "$report" | tail -n 1 | sed -n 's/^[0-9]* inspected //p'
}
click() { page "(document.querySelector('$1')?.click(), true)" >/dev/null; }

# A minute's use: each view in turn, three tools' details, the overview.
use_views() {
  local view id
  for view in tools benchmark activity settings; do
    click "[data-testid=nav-$view]"
    sleep 2
  done
  click '[data-testid=nav-tools]'
  for id in claude_code deepseek_harness claude_desktop; do
    click "[data-testid=target-$id] .target-select"
    sleep 1
  done
  click '[data-testid=nav-overview]'
}

# Starts a benchmark run of the two default candidates from its view; the
# first time the repository is picked through the folder chooser.
benchmark() {
  local chooser
  click '[data-testid=nav-benchmark]'
  for _ in $(seq 60); do
    [ "$(page "document.querySelector('[data-testid=bm-preset-bug]') !== null")" = true ] && break
    sleep 1
  done
  click '[data-testid=bm-preset-bug]'
  if [ "$(page "document.querySelector('[data-testid=bm-repository]').textContent.includes('pkg')")" != true ]; then
    click '[data-testid=bm-repository]'
    chooser=$(xdotool search --sync --onlyvisible --name '^Choose a project folder$' | head -n 1)
    xdotool windowfocus --sync "$chooser"
    sleep 0.5
    xdotool key ctrl+l && sleep 0.3 && xdotool type --delay 10 "$repo/pkg/" && sleep 0.5 &&
      xdotool key Return && sleep 0.7 && xdotool key alt+s
    for _ in $(seq 30); do
      grep -q 'reply([0-9]*, true, {"path":"[^"]*","name":"pkg"' "$report" && break
      sleep 1
    done
  fi
  for _ in $(seq 30); do
    [ "$(page "document.querySelector('[data-testid=bm-run]')?.disabled === false")" = true ] && break
    sleep 1
  done
  click '[data-testid=bm-run]'
}

resize() {  # <width> <height>
  xdotool windowsize --sync "$window" "$1" "$2"
}

# Memory in KiB of one process: its RSS and its PSS.
memory() { awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} END {print r + 0, p + 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0 0; }
# What WebKit counts against the web process's memory limit, in KiB.
footprint() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {anon = $6 == "" || $6 == "[heap]" || $6 ~ /^\[stack/}
       /^Private_Dirty:/ && anon {kb += $2} END {print kb + 0}' "/proc/$1/smaps" 2>/dev/null || echo 0
}
sample() {  # <minute>
  local p web r s total_r=0 total_p=0 app_r app_p web_r=0 web_p=0 web_f=0 elements
  for p in $(desktop_tree "$app_pid"); do
    read -r r s < <(memory "$p")
    total_r=$((total_r + r)) total_p=$((total_p + s))
  done
  read -r app_r app_p < <(memory "$app_pid")
  web=$(desktop_web_process "$app_pid")
  if [ -n "$web" ]; then
    read -r web_r web_p < <(memory "$web")
    web_f=$(footprint "$web")
  fi
  elements=$(page "document.getElementsByTagName('*').length")
  printf '%3d min  app %4d/%4d MB  web process %4d/%4d MB (footprint %4d MB)  all %4d/%4d MB (RSS/PSS)  %s elements  load %s\n' \
    "$1" $((app_r / 1024)) $((app_p / 1024)) $((web_r / 1024)) $((web_p / 1024)) $((web_f / 1024)) $((total_r / 1024)) \
    $((total_p / 1024)) "${elements:-?}" "$(cut -d' ' -f1 /proc/loadavg)"
  echo "$1 $((app_r / 1024)) $((app_p / 1024)) $((web_r / 1024)) $((web_p / 1024)) $((total_r / 1024))" \
    "$((total_p / 1024)) $((web_f / 1024)) ${elements:-0}" >>"$tmp/samples"
}

for _ in $(seq 600); do grep -q '"cmd":"account_overview"' "$report" 2>/dev/null && break; sleep 0.1; done
grep -q '"cmd":"account_overview"' "$report" || { echo "the app did not reach the overview" >&2; exit 1; }
window=$(xdotool search --sync --onlyvisible --name '^Tollvane Connect$' | head -n 1)
sleep 5
echo "$minutes minutes of use on the real clock; load average $(cut -d' ' -f1-3 /proc/loadavg)"
sample 0
begin=$SECONDS
for ((m = 1; m <= minutes; m++)); do
  kill -0 "$app_pid" 2>/dev/null || { echo "the app ended" >&2; exit 1; }
  case $((m % 15)) in
  2) benchmark ;;
  7) ((m > 15)) && resize $((m < 30 ? 1680 : 1120)) $((m < 30 ? 1110 : 740)) ;;
  esac
  use_views
  until ((SECONDS - begin >= m * 60)); do sleep 0.5; done
  sample "$m"
done
echo "benchmark runs answered: $(grep -c 'reply([0-9]*, true, {"run_id":"' "$report" || true)"
awk -v end="$minutes" '
  {web[$1] = $4 "/" $5 " (" $8 ")"; all[$1] = $6 "/" $7}
  END {
    printf "web process RSS/PSS (footprint) MB: start %s, 17 min %s, %d min %s\n", web[0], (17 in web) ? web[17] : "-", end, web[end]
    printf "all processes RSS/PSS MB: start %s, 17 min %s, %d min %s\n", all[0], (17 in all) ? all[17] : "-", end, all[end]
  }' "$tmp/samples"
