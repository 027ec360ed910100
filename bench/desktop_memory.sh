#!/usr/bin/env bash
# The desktop app's memory over an hour of the overview's polling: the test
# build of tollvane_connect (the shipped app with the window probe), signed in
# through its sidecar against the fake service, on a virtual X server of its
# own with a temporary home, left on the overview. The page's clock runs
# `speed` times as fast (the probe's page script speeds its timers and its
# time alike), so an hour of polling (every second the command-line sessions,
# every minute the balance and the usage) takes an hour ÷ speed. Prints the
# resident memory (RSS) of the app, of its web process and of all its
# processes together at the start (after the first minute of page time) and
# every ten minutes of page time, and the growth over the hour. With "use"
# the page is also used each page minute as a user would: every view shown
# in turn, three tools' details opened and the language changed, before it
# goes back to the overview. With the name of a view instead (tools,
# benchmark, activity, settings) the page goes to that view at the start and
# stays there while the overview's polling goes on, to tell one view's share.
#   bench/desktop_memory.sh [build dir] [speed] [page minutes] [use | view]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TOLLVANE_BUILD_DIR:-$root/build}}
speed=${2:-10}
minutes=${3:-60}
use=${4:-}
. "$root/bench/lib.sh"
bench_desktop_init "$build"

# The page's clock, `speed` times as fast: its time and its timers alike.
cat >"$tmp/page.js" <<JS
(() => {
  const speed = $speed;
  const now = Date.now.bind(Date), perf = performance.now.bind(performance);
  const start = now(), perfStart = perf();
  Date.now = () => start + (now() - start) * speed;
  performance.now = () => perfStart + (perf() - perfStart) * speed;
  const after = window.setTimeout.bind(window), every = window.setInterval.bind(window);
  window.setTimeout = (run, ms = 0, ...rest) => after(run, Math.max(0, Number(ms) || 0) / speed, ...rest);
  window.setInterval = (run, ms = 0, ...rest) => every(run, Math.max(1, (Number(ms) || 0) / speed), ...rest);
})();
JS
case $use in
  '' | use) ;;
  tools | benchmark | activity | settings)
    cat >>"$tmp/page.js" <<JS
// The view stayed on, as soon as the rail is drawn.
const stay = setInterval(() => {
  const button = document.querySelector('[data-testid=nav-$use]');
  if (!button) return;
  button.click();
  clearInterval(stay);
}, 1000);
JS
    ;;
  *) echo "unknown mode $use: use, tools, benchmark, activity or settings" >&2; exit 2 ;;
esac
if [ "$use" = use ]; then
  cat >>"$tmp/page.js" <<'JS'
// Each page minute: every view in turn, three tools' details, another
// language, then back to the overview.
(() => {
  const click = (selector) => document.querySelector(selector)?.click();
  const steps = [];
  for (const view of ['tools', 'benchmark', 'activity', 'settings']) steps.push(() => click(`[data-testid=nav-${view}]`));
  steps.push(() => click('[data-testid=nav-tools]'));
  for (const id of ['claude_code', 'deepseek_harness', 'claude_desktop'])
    steps.push(() => click(`[data-testid=target-${id}] .target-select`));
  let russian = false;
  steps.push(() => {
    const menu = document.querySelector('[data-testid=language-menu]');
    if (!menu) return;
    russian = !russian;
    menu.value = russian ? 'ru' : 'en';
    menu.dispatchEvent(new Event('change', { bubbles: true }));
  });
  steps.push(() => click('[data-testid=nav-overview]'));
  setInterval(() => steps.forEach((step, i) => setTimeout(step, i * 1000)), 60_000);
})();
JS
fi

TOLLVANE_CONNECT_TEST_REPORT=$tmp/report TOLLVANE_CONNECT_TEST_PAGE_SCRIPT=$tmp/page.js \
  "$app" 2>/dev/null &
app_pid=$!

# Resident memory in KiB of one process.
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
sample() {  # <page minute>
  local total=0 p web
  for p in $(desktop_tree "$app_pid"); do total=$((total + $(rss "$p"))); done
  web=$(desktop_web_process "$app_pid")
  printf '%4d min  app %4d MB  web process %4d MB  all %4d MB  (session polls so far: %d)\n' "$1" \
    $(($(rss "$app_pid") / 1024)) $(($(rss "${web:-0}") / 1024)) $((total / 1024)) \
    "$(grep -c '"cmd":"active_cli_sessions"' "$tmp/report" || true)"
  echo "$1 $(($(rss "${web:-0}") / 1024)) $((total / 1024))" >>"$tmp/samples"
}

for _ in $(seq 600); do grep -q '"cmd":"account_overview"' "$tmp/report" 2>/dev/null && break; sleep 0.1; done
grep -q '"cmd":"account_overview"' "$tmp/report" || { echo "the app did not reach the overview" >&2; exit 1; }
case $use in '') mode= ;; use) mode=", used each minute" ;; *) mode=", on the $use view" ;; esac
echo "page clock ×$speed$mode: $minutes page minutes take $((minutes * 60 / speed)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
begin=$SECONDS
for ((m = 1; m <= minutes; m++)); do
  until ((SECONDS - begin >= m * 60 / speed)); do sleep 0.2; done
  kill -0 "$app_pid" 2>/dev/null || { echo "the app ended" >&2; exit 1; }
  ((m == 1 || m % 10 == 0 || m == minutes)) && sample "$m"
done
awk 'NR == 1 {w = $2; a = $3} END {printf "growth from minute %d to %d: web process %+d MB, all processes %+d MB\n", 1, $1, $2 - w, $3 - a}' \
  "$tmp/samples"
