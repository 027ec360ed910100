#!/usr/bin/env bash
# Large answers through the standing sanitizer (`tollvane proxy start`)
# against bench/reply_upstream on 127.0.0.1. The proxy has put one secret in
# its mapping before anything is measured, as it would have in use.
#   bench/proxy_replies.sh [build dir] [runs] [concurrent] [MiB each] [stream bytes]
# (runs 0 leaves out the first part, concurrent 0 the second).
# 1. An event stream of `stream bytes` (10,000,000) fetched with curl through
#    the proxy and straight from the upstream, interleaved in one run: min and
#    median of curl's own transfer time. Aim: through the proxy within 1.5
#    times direct. With BASELINE set to another build's tollvane, a proxy of
#    that build is measured in the same rounds too, for a before and after
#    side by side on a machine whose load moves.
# 2. `concurrent` (32) requests at once, each carrying a key the detectors
#    find, whose answers are `MiB each` (60) MiB of JSON quoting its
#    placeholder every 64 KiB: their statuses, how many came back restored
#    (the size the restored answer has), the wall time, and the proxy
#    process's peak resident size (VmHWM). Aim: under 1 GiB in total.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
build=${1:-${TOLLVANE_BUILD_DIR:-$root/build}}
bench_init "$build" "${2:-20}"
concurrent=${3:-32}
mib=${4:-60}
stream_bytes=${5:-10000000}
upstream_bin=$build/bench/reply_upstream
[ -x "$upstream_bin" ] || { echo "missing $upstream_bin (build reply_upstream)" >&2; exit 1; }
key=AKIAIOSFODNN7EXAMPLE

mkfifo "$tmp/up_ctl"
"$upstream_bin" <"$tmp/up_ctl" >"$tmp/up_url" &
up_pid=$!
exec 4>"$tmp/up_ctl"
for _ in $(seq 100); do [ -s "$tmp/up_url" ] && break; sleep 0.05; done
up=$(head -n1 "$tmp/up_url")

proxy_pid=
baseline_pid=
# Starts a proxy of `$1` (the build's own by default) and sets proxy_addr
# and proxy_pid. A second proxy at once needs a home of its own (`$2`).
start_proxy() {
  local port home=${2:-$HOME} xdg=${2:+$2/xdg}
  xdg=${xdg:-$XDG_CONFIG_HOME}
  mkdir -p "$home" "$xdg/tollvane"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  proxy_addr=127.0.0.1:$port
  HOME=$home XDG_CONFIG_HOME=$xdg "${1:-$bin}" proxy start --listen "$proxy_addr" --upstream "$up" \
    >"$tmp/proxy.log" 2>&1 </dev/null &
  proxy_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://$proxy_addr/__sanitizer/health" >/dev/null 2>&1 && break
    sleep 0.05
  done
  curl -sf "http://$proxy_addr/__sanitizer/health" >/dev/null || { echo "the proxy did not start: $(cat "$tmp/proxy.log")" >&2; exit 1; }
  # One secret in the mapping, so that answers are read for placeholders.
  curl -sf -o /dev/null -H 'content-type: application/json' \
    --data-binary '{"model":"m","messages":[{"role":"user","content":"the key is '"$key"'"}]}' \
    "http://$proxy_addr/v1/messages"
}
stop_proxy() {
  [ -n "$proxy_pid" ] || return 0
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  proxy_pid=
}
cleanup() {
  stop_proxy
  [ -z "$baseline_pid" ] || { kill "$baseline_pid" 2>/dev/null || true; wait "$baseline_pid" 2>/dev/null || true; }
  exec 4>&- || true
  wait "$up_pid" 2>/dev/null || true
  bench_cleanup
}
trap cleanup EXIT

# Prints curl's transfer time in microseconds; fails on a status other than 200.
get_us() {
  local out
  out=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' "$1")
  [ "${out%% *}" = 200 ] || { echo "GET $1 answered ${out%% *}" >&2; exit 1; }
  awk -v t="${out#* }" 'BEGIN {printf "%d\n", t * 1000000}'
}

baseline_addr=
if [ -n "${BASELINE:-}" ] && [ "$runs" -gt 0 ]; then
  start_proxy "$BASELINE" "$tmp/baseline-home"
  baseline_addr=$proxy_addr baseline_pid=$proxy_pid
fi
start_proxy
if [ "$runs" -gt 0 ]; then
  path="/v1/stream?bytes=$stream_bytes"
  : >"$tmp/direct"
  : >"$tmp/proxied"
  : >"$tmp/baseline"
  for _ in 1 2 3; do
    get_us "$up$path" >/dev/null
    get_us "http://$proxy_addr$path" >/dev/null
    [ -z "$baseline_addr" ] || get_us "http://$baseline_addr$path" >/dev/null
  done
  for ((i = 0; i < runs; i++)); do
    get_us "$up$path" >>"$tmp/direct"
    get_us "http://$proxy_addr$path" >>"$tmp/proxied"
    [ -z "$baseline_addr" ] || get_us "http://$baseline_addr$path" >>"$tmp/baseline"
  done
  dmin=$(min_ms <"$tmp/direct") dmed=$(median_ms <"$tmp/direct")
  pmin=$(min_ms <"$tmp/proxied") pmed=$(median_ms <"$tmp/proxied")
  ratio=$(awk -v p="$pmed" -v d="$dmed" 'BEGIN {printf "%.2f", p / d}')
  verdict=ok
  awk -v r="$ratio" 'BEGIN {exit !(r > 1.5)}' && verdict=OVER
  printf '%d-byte event stream: direct min %s / median %s ms, through the proxy min %s / median %s ms (median %sx, %d runs)  %s\n' \
    "$stream_bytes" "$dmin" "$dmed" "$pmin" "$pmed" "$ratio" "$runs" "$verdict"
  if [ -n "$baseline_addr" ]; then
    bmin=$(min_ms <"$tmp/baseline") bmed=$(median_ms <"$tmp/baseline")
    printf '  through the baseline proxy (%s) in the same rounds: min %s / median %s ms (median %sx direct)\n' \
      "$BASELINE" "$bmin" "$bmed" "$(awk -v p="$bmed" -v d="$dmed" 'BEGIN {printf "%.2f", p / d}')"
  fi
fi
stop_proxy

# The large answers: a fresh proxy, so its peak is theirs.
[ "$concurrent" -gt 0 ] || exit 0
start_proxy
body='{"model":"m","messages":[{"role":"user","content":"my key is '"$key"', please check it"}]}'
# The size of the answer with every placeholder restored: the upstream's
# answer less the difference in length at each quote.
curl -s -o /dev/null -D "$tmp/head" -w '%{size_download}\n' -H 'content-type: application/json' \
  --data-binary '{"model":"m"}' "$up/v1/chat/completions?mib=$mib" >"$tmp/plain"
plain=$(cat "$tmp/plain")
quotes=$(tr -d '\r' <"$tmp/head" | awk -F': ' 'tolower($1) == "x-quotes" {print $2}')
rss_before=$(awk '/VmHWM/ {print $2}' "/proc/$proxy_pid/status")
s=$EPOCHREALTIME
senders=()
for ((i = 0; i < concurrent; i++)); do
  curl -s -o /dev/null -w '%{http_code} %{size_download}\n' -H 'content-type: application/json' \
    --data-binary "$body" "http://$proxy_addr/v1/chat/completions?mib=$mib" >"$tmp/status.$i" &
  senders+=($!)
done
wait "${senders[@]}" || true
e=$EPOCHREALTIME
peak=$(awk '/VmHWM/ {print $2}' "/proc/$proxy_pid/status")
ok=$(cat "$tmp"/status.* | grep -c '^200 ' || true)
restored=$(cat "$tmp"/status.* | awk -v want=$((plain - quotes * (56 - ${#key}))) '$1 == 200 && $2 == want' | wc -l)
verdict=ok
[ "$peak" -lt $((1024 * 1024)) ] || verdict=OVER
printf '%d x %d MiB answers at once: %d answered 200, %d restored whole, in %d ms; proxy peak resident %d MiB (%d MiB before)  %s\n' \
  "$concurrent" "$mib" "$ok" "$restored" $(((${e/./} - ${s/./}) / 1000)) $((peak / 1024)) $((rss_before / 1024)) "$verdict"
cut -d' ' -f1 "$tmp"/status.* | sort | uniq -c | awk '{printf "  status %s: %d\n", $2, $1}'
stop_proxy
