# What the whole-command benchmarks share (sourced, not run): a temporary
# home, the fake service on 127.0.0.1, the stored session and the timing loop.
#   . "$(dirname "$0")/lib.sh"
#   bench_init <build dir> <runs>   checks the binaries; sets bin, fake, runs, tmp; exports a temporary home
#   bench_start_fake <options...>   starts the fake service with those options; sets url
#   bench_credentials <json>        writes the stored session (owner-only)
#   time_runs <input> <words...>    median start-to-exit time in ms over $runs runs, after a warm-up
#   cpu_runs <input> <words...>     median CPU time (perf's task-clock) and page faults over $runs runs;
#                                   on a machine loaded by other work these move far less than wall time
#   median_ms                       median of microsecond lines on standard input, in ms
#   min_ms                          least of microsecond lines on standard input, in ms
#   bench_display                   for the desktop app: a virtual X server of its own (sets xvfb_pid,
#                                   exports DISPLAY; its screen $BENCH_SCREEN, 1400x1000x24 by default) and
#                                   a temporary home below $tmp
#   bench_desktop_init <build dir>  for the desktop app's memory: checks the test build of the app
#                                   (sets app), gives it a virtual X server and temporary home, starts
#                                   the fake service (sets url) and signs in through the sidecar; at exit
#                                   the app ($app_pid) and the rest end, and the probe's report
#                                   ($tmp/report) and the samples ($tmp/samples) are kept in the files
#                                   $KEEP_REPORT and $KEEP_SAMPLES name
#   desktop_tree <pid>              the process and every process below it (the web view's processes)
#   desktop_web_process <pid>       the web view's web process below the app

median_ms() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f", m/1000}'; }
min_ms() { sort -n | awk 'NR == 1 {printf "%.2f", $1/1000}'; }

bench_init() {
  local f
  bin=$1/cli/tollvane
  fake=$1/tests/fake_service_main
  runs=$2
  for f in "$bin" "$fake"; do [ -x "$f" ] || { echo "missing $f (build tollvane and fake_service_main)" >&2; exit 1; }; done
  tmp=$(mktemp -d)
  fake_pid=
  trap bench_cleanup EXIT
  export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg TOLLVANE_NO_UPDATE_CHECK=1 NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/tollvane"
}

# Closing the fake service's standard input (fd 3) ends it.
bench_cleanup() {
  exec 3>&- || true
  [ -n "$fake_pid" ] && wait "$fake_pid" 2>/dev/null
  rm -rf "$tmp"
}

bench_start_fake() {
  mkfifo "$tmp/ctl"
  "$fake" "$@" <"$tmp/ctl" >"$tmp/url" &
  fake_pid=$!
  exec 3>"$tmp/ctl"
  for _ in $(seq 100); do [ -s "$tmp/url" ] && break; sleep 0.05; done
  url=$(head -n1 "$tmp/url")
}

bench_credentials() {
  printf '%s\n' "$1" >"$XDG_CONFIG_HOME/tollvane/credentials.json"
  chmod 600 "$XDG_CONFIG_HOME/tollvane/credentials.json"
}

time_runs() {
  local input=$1 s e i
  shift
  for _ in 1 2 3 4 5; do "$@" <"$input" >/dev/null 2>&1 || true; done
  : >"$tmp/t"
  for ((i = 0; i < runs; i++)); do
    s=$EPOCHREALTIME
    "$@" <"$input" >/dev/null 2>&1 || true
    e=$EPOCHREALTIME
    echo $((${e/./} - ${s/./})) >>"$tmp/t"
  done
  median_ms <"$tmp/t"
}

cpu_runs() {
  local input=$1 i
  shift
  command -v perf >/dev/null || { echo "cpu: perf not installed"; return 0; }
  : >"$tmp/c"
  for ((i = 0; i < runs; i++)); do
    perf stat -x, -e task-clock,page-faults -o "$tmp/perf" "$@" <"$input" >/dev/null 2>&1 || true
    awk -F, '/task-clock/ {t = $1} /page-faults/ {p = $1} END {printf "%d %d\n", t * 1000, p}' "$tmp/perf" >>"$tmp/c"
  done
  printf 'cpu median %s ms, page faults median %s' "$(cut -d' ' -f1 "$tmp/c" | median_ms)" \
    "$(cut -d' ' -f2 "$tmp/c" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')"
}

# Xvfb writes the display number it took once it is ready.
bench_display() {
  exec 4>"$tmp/display"
  Xvfb -displayfd 4 -screen 0 "${BENCH_SCREEN:-1400x1000x24}" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
  export DISPLAY=:$(head -1 "$tmp/display")
  export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
  export XDG_CACHE_HOME=$tmp/home/.cache XDG_RUNTIME_DIR=$tmp/runtime
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
}

bench_desktop_init() {
  app=$1/tests/desktop/probe/tollvane_connect_probe
  local service=$1/tests/desktop/fake_account_service sidecar f
  sidecar=$(dirname "$app")/tollvane-sidecar
  for f in "$app" "$service" "$sidecar"; do
    [ -x "$f" ] || { echo "missing $f (build tollvane_connect_probe and fake_account_service)" >&2; exit 1; }
  done
  command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }
  tmp=$(mktemp -d)
  xvfb_pid='' app_pid=''
  trap bench_desktop_cleanup EXIT
  bench_display
  export TOLLVANE_NO_UPDATE_CHECK=1
  # The fake service ends when its standard input (fd 3) closes.
  mkfifo "$tmp/ctl"
  "$service" "$tmp/uploads" <"$tmp/ctl" >"$tmp/url" &
  exec 3>"$tmp/ctl"
  for _ in $(seq 100); do [ -s "$tmp/url" ] && break; sleep 0.05; done
  url=$(head -n 1 "$tmp/url")
  "$sidecar" auth login --format=json-lines --api-base "$url" >/dev/null 2>&1 ||
    { echo "sign-in through the sidecar failed" >&2; exit 1; }
}

bench_desktop_cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  exec 3>&- 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${KEEP_REPORT:-}" ] && cp "$tmp/report" "$KEEP_REPORT"
  [ -n "${KEEP_SAMPLES:-}" ] && cp "$tmp/samples" "$KEEP_SAMPLES"
  rm -rf "$tmp"
}

desktop_tree() {
  local p
  echo "$1"
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do desktop_tree "$p"; done
}

desktop_web_process() {
  local p
  for p in $(desktop_tree "$1"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ] && { echo "$p"; return; }
  done
}
