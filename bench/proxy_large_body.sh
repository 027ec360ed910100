#!/usr/bin/env bash
# Large request bodies through the standing sanitizer (`tollvane proxy start`)
# against the fake relay on 127.0.0.1.
#   bench/proxy_large_body.sh [build dir] [runs] [concurrent] [MiB each]
# (runs 0 leaves out the first part, concurrent 0 the second).
# 1. A 1 MiB chat request sent with curl through the proxy, and the same
#    request sent with curl straight to the fake relay (which answers it with a
#    fixed small reply), interleaved in one run: min and median of curl's own
#    transfer time (no process start-up), without and with secrets in the
#    body. Aim: through the proxy within 1.3 times direct without secrets and
#    1.5 times with them. With BASELINE set to another build's tollvane, a
#    proxy of that build is measured in the same rounds too, for a before and
#    after side by side on a machine whose load moves.
# 2. `concurrent` (16) requests of `MiB each` (60) sent at once through a
#    fresh proxy: their statuses, the wall time, and the proxy process's peak
#    resident size (VmHWM) in total and per request. Aim: under 1 GiB in total.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
bench_init "${1:-${TOLLVANE_BUILD_DIR:-$root/build}}" "${2:-30}"
concurrent=${3:-16}
mib=${4:-60}
key=sk-bench-relay-key
# The relay answers the chat route with a fixed small reply: what is timed is
# the way there and back, not the fake relay's own reading of the request.
echo '{"id":"msg_bench","type":"message","content":[{"type":"text","text":"ok"}]}' >"$tmp/reply.json"
bench_start_fake --relay-key "$key" --envelope POST /v1/messages "$tmp/reply.json"

# A chat request of about `size` bytes whose message text is filler, with a
# key the detectors find every 4 KiB when `secrets` is 1.
make_body() {
  python3 - "$1" "$2" "$3" <<'PY'
import json, sys
size, secrets, path = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3]
line = "please review this function and tell me what it does, line by line. "
text, n = [], 0
while n < size:
    piece = line
    if secrets and n % 4096 < len(line):
        piece = "the key is AKIAIOSFODNN7EXAMPLE and sk-ant-api03-" + "x" * 40 + " " + line
    text.append(piece)
    n += len(piece)
json.dump({"model": "claude-sonnet-4-5", "max_tokens": 8,
           "messages": [{"role": "user", "content": "".join(text)}]}, open(path, "w"))
PY
}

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
  HOME=$home XDG_CONFIG_HOME=$xdg "${1:-$bin}" proxy start --listen "$proxy_addr" --upstream "$url" \
    >"$tmp/proxy.log" 2>&1 </dev/null &
  proxy_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://$proxy_addr/__sanitizer/health" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "the proxy did not start: $(cat "$tmp/proxy.log")" >&2
  exit 1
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
  bench_cleanup
}
trap cleanup EXIT

# Prints curl's transfer time in microseconds; fails on a status other than 200.
post_us() {
  local out
  out=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' -H 'content-type: application/json' \
    -H "x-api-key: $key" --data-binary @"$2" "$1/v1/messages")
  [ "${out%% *}" = 200 ] || { echo "POST $1 answered ${out%% *}" >&2; exit 1; }
  awk -v t="${out#* }" 'BEGIN {printf "%d\n", t * 1000000}'
}

baseline_addr=
if [ -n "${BASELINE:-}" ] && [ "$runs" -gt 0 ]; then
  start_proxy "$BASELINE" "$tmp/baseline-home"
  baseline_addr=$proxy_addr baseline_pid=$proxy_pid proxy_pid=
fi
start_proxy
for secrets in 0 1; do
  [ "$runs" -gt 0 ] || break
  make_body $((1 << 20)) "$secrets" "$tmp/body.json"
  : >"$tmp/direct"
  : >"$tmp/proxied"
  : >"$tmp/baseline"
  for _ in 1 2 3; do
    post_us "$url" "$tmp/body.json" >/dev/null
    post_us "http://$proxy_addr" "$tmp/body.json" >/dev/null
    [ -z "$baseline_addr" ] || post_us "http://$baseline_addr" "$tmp/body.json" >/dev/null
  done
  for ((i = 0; i < runs; i++)); do
    post_us "$url" "$tmp/body.json" >>"$tmp/direct"
    # The two proxies take turns to go first, so that neither always follows the other.
    [ -z "$baseline_addr" ] || [ $((i % 2)) = 1 ] || post_us "http://$baseline_addr" "$tmp/body.json" >>"$tmp/baseline"
    post_us "http://$proxy_addr" "$tmp/body.json" >>"$tmp/proxied"
    [ -z "$baseline_addr" ] || [ $((i % 2)) = 0 ] || post_us "http://$baseline_addr" "$tmp/body.json" >>"$tmp/baseline"
  done
  direct=$(median_ms <"$tmp/direct") dmin=$(min_ms <"$tmp/direct")
  proxied=$(median_ms <"$tmp/proxied") pmin=$(min_ms <"$tmp/proxied")
  ratio=$(awk -v p="$proxied" -v d="$direct" 'BEGIN {printf "%.2f", p / d}')
  aim=$([ "$secrets" = 1 ] && echo 1.5 || echo 1.3)
  verdict=ok
  awk -v r="$ratio" -v a="$aim" 'BEGIN {exit !(r > a)}' && verdict=OVER
  label=$([ "$secrets" = 1 ] && echo "with secrets" || echo "no secrets  ")
  printf '1 MiB POST, %s: direct min %6s / median %6s ms, through the proxy min %6s / median %6s ms (median %sx, %d runs)  %s\n' \
    "$label" "$dmin" "$direct" "$pmin" "$proxied" "$ratio" "$runs" "$verdict"
  if [ -n "$baseline_addr" ]; then
    printf '  through the baseline proxy (%s) in the same rounds: min %s / median %s ms (median %sx direct)\n' \
      "$BASELINE" "$(min_ms <"$tmp/baseline")" "$(median_ms <"$tmp/baseline")" \
      "$(awk -v p="$(median_ms <"$tmp/baseline")" -v d="$direct" 'BEGIN {printf "%.2f", p / d}')"
  fi
done
stop_proxy
if [ -n "$baseline_pid" ]; then
  kill "$baseline_pid" 2>/dev/null || true
  wait "$baseline_pid" 2>/dev/null || true
  baseline_pid=
fi

# The large bodies: a fresh proxy, so its peak is theirs.
[ "$concurrent" -gt 0 ] || exit 0
make_body $((mib << 20)) 1 "$tmp/big.json"
start_proxy
rss_before=$(awk '/VmHWM/ {print $2}' "/proc/$proxy_pid/status")
s=$EPOCHREALTIME
senders=()
for ((i = 0; i < concurrent; i++)); do
  curl -s -o /dev/null -w '%{http_code}\n' -X POST -H 'content-type: application/json' -H "x-api-key: $key" \
    -T "$tmp/big.json" "http://$proxy_addr/v1/messages" >"$tmp/status.$i" &
  senders+=($!)
done
wait "${senders[@]}" || true
e=$EPOCHREALTIME
peak=$(awk '/VmHWM/ {print $2}' "/proc/$proxy_pid/status")
ok=$(cat "$tmp"/status.* | grep -c '^200$' || true)
verdict=ok
[ "$peak" -lt $((1024 * 1024)) ] || verdict=OVER
printf '%d x %d MiB at once: %d answered 200 in %d ms; proxy peak resident %d MiB (%d MiB before), %d MiB per request  %s\n' \
  "$concurrent" "$mib" "$ok" $(((${e/./} - ${s/./}) / 1000)) $((peak / 1024)) $((rss_before / 1024)) \
  $(((peak - rss_before) / 1024 / concurrent)) "$verdict"
stop_proxy
