#!/usr/bin/env bash
# Two whole-command timings against the local fake service:
#   `tollvane mcp` from start to its answers to initialize and tools/list
#   (input closed after them, so the process ends once it has answered);
#   target: median under 20 ms.
#   `tollvane doctor --format=json` with every service check answered by the
#   fake (session, relay keys, relay, backend; sanitizer not running);
#   target: median under 100 ms.
#   bench/mcp_doctor.sh [build dir] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TOLLVANE_BUILD_DIR:-$root/build}}
runs=${2:-50}
bin=$build/cli/tollvane
fake=$build/tests/fake_service_main
for f in "$bin" "$fake"; do [ -x "$f" ] || { echo "missing $f (build tollvane and fake_service_main)" >&2; exit 1; }; done

tmp=$(mktemp -d)
fake_pid=
cleanup() { exec 3>&- || true; [ -n "$fake_pid" ] && wait "$fake_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg TOLLVANE_NO_UPDATE_CHECK=1 NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tollvane"
key=sk-bench-relay-key
echo '{"id":1,"username":"bench"}' >"$tmp/self.json"
echo '{"quota_per_unit":500000}' >"$tmp/status.json"
mkfifo "$tmp/ctl"
"$fake" --relay-key "$key" --envelope GET /api/user/self "$tmp/self.json" \
  --envelope GET /api/status "$tmp/status.json" <"$tmp/ctl" >"$tmp/url" &
fake_pid=$!
exec 3>"$tmp/ctl"
for _ in $(seq 100); do [ -s "$tmp/url" ] && break; sleep 0.05; done
url=$(head -n1 "$tmp/url")
cat >"$XDG_CONFIG_HOME/tollvane/credentials.json" <<JSON
{"api_base":"$url","access_token":"access-1","relay_key":"$key","user_id":1}
JSON
chmod 600 "$XDG_CONFIG_HOME/tollvane/credentials.json"
export PATH=/usr/bin:/bin
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' >"$tmp/mcp.in"

median_ms() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f", m/1000}'; }
time_runs() {  # input file, command words...; prints the median in ms
  local input=$1
  shift
  for _ in 1 2 3; do "$@" <"$input" >/dev/null 2>&1 || true; done
  : >"$tmp/t"
  for ((i = 0; i < runs; i++)); do
    s=$EPOCHREALTIME
    "$@" <"$input" >/dev/null 2>&1 || true
    e=$EPOCHREALTIME
    echo $(( ${e/./} - ${s/./} )) >>"$tmp/t"
  done
  median_ms <"$tmp/t"
}

[ "$("$bin" mcp <"$tmp/mcp.in" | wc -l)" -eq 2 ] || { echo "tollvane mcp did not answer both requests" >&2; exit 1; }
"$bin" doctor --format=json </dev/null >"$tmp/doctor.json" 2>/dev/null || true
grep -q '"name":"session authenticated","status":"ok"' "$tmp/doctor.json" ||
  { echo "doctor did not reach the fake service: $(cat "$tmp/doctor.json")" >&2; exit 1; }

status=0
# The bare start-up of the binary, for scale on a loaded machine.
printf '%-44s median %7s ms\n' "tollvane version (start-up alone)" "$(time_runs /dev/null "$bin" version)"
report() {  # label, median, target
  local verdict=ok
  if awk -v m="$2" -v t="$3" 'BEGIN {exit !(m >= t)}'; then verdict=OVER; status=1; fi
  printf '%-44s median %7s ms (target < %s ms, %d runs)  %s\n' "$1" "$2" "$3" "$runs" "$verdict"
}
report "tollvane mcp: initialize + tools/list" "$(time_runs "$tmp/mcp.in" "$bin" mcp)" 20
report "tollvane doctor --format=json" "$(time_runs /dev/null "$bin" doctor --format=json)" 100
# The tool rows ask npm for its global folder once (npm itself takes most of
# the time); the same run without npm on the search path, for the split.
printf '%-44s median %7s ms\n' "  the same without npm on PATH" "$(time_runs /dev/null env PATH="$tmp/none" "$bin" doctor --format=json)"
exit $status
