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
. "$root/bench/lib.sh"
bench_init "${1:-${TOLLVANE_BUILD_DIR:-$root/build}}" "${2:-50}"
key=sk-bench-relay-key
echo '{"id":1,"username":"bench"}' >"$tmp/self.json"
echo '{"quota_per_unit":500000}' >"$tmp/status.json"
bench_start_fake --relay-key "$key" --envelope GET /api/user/self "$tmp/self.json" \
  --envelope GET /api/status "$tmp/status.json"
bench_credentials '{"api_base":"'"$url"'","access_token":"access-1","relay_key":"'"$key"'","user_id":1}'
export PATH=/usr/bin:/bin
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/list"}' >"$tmp/mcp.in"

[ "$("$bin" mcp <"$tmp/mcp.in" | wc -l)" -eq 2 ] || { echo "tollvane mcp did not answer both requests" >&2; exit 1; }
"$bin" doctor --format=json </dev/null >"$tmp/doctor.json" 2>/dev/null || true
grep -q '"name":"session authenticated","status":"ok"' "$tmp/doctor.json" ||
  { echo "doctor did not reach the fake service: $(cat "$tmp/doctor.json")" >&2; exit 1; }

status=0
# The bare start-up of the binary, for scale on a loaded machine.
printf '%-44s median %7s ms\n  %s\n' "tollvane version (start-up alone)" "$(time_runs /dev/null "$bin" version)" \
  "$(cpu_runs /dev/null "$bin" version)"
report() {  # label, median, target, CPU figures
  local verdict=ok
  if awk -v m="$2" -v t="$3" 'BEGIN {exit !(m >= t)}'; then verdict=OVER; status=1; fi
  printf '%-44s median %7s ms (target < %s ms, %d runs)  %s\n  %s\n' "$1" "$2" "$3" "$runs" "$verdict" "$4"
}
report "tollvane mcp: initialize + tools/list" "$(time_runs "$tmp/mcp.in" "$bin" mcp)" 20 \
  "$(cpu_runs "$tmp/mcp.in" "$bin" mcp)"
report "tollvane doctor --format=json" "$(time_runs /dev/null "$bin" doctor --format=json)" 100 \
  "$(cpu_runs /dev/null "$bin" doctor --format=json)"
# The tool rows need npm's global folder. Its answer is kept in the
# configuration folder: runs with the record removed first (npm started each
# time, as on a first run or after npm or its settings changed) beside runs
# that find it; and the same run without npm on the search path.
record=$XDG_CONFIG_HOME/tollvane/npm-prefix.json
doctor_runs() {  # <cold|cached>: "min <ms>, median <ms>"
  local s e i
  "$bin" doctor --format=json </dev/null >/dev/null 2>&1 || true
  : >"$tmp/n"
  for ((i = 0; i < runs; i++)); do
    [ "$1" = cold ] && rm -f "$record"
    s=$EPOCHREALTIME
    "$bin" doctor --format=json </dev/null >/dev/null 2>&1 || true
    e=$EPOCHREALTIME
    echo $((${e/./} - ${s/./})) >>"$tmp/n"
  done
  printf 'min %7s ms, median %7s ms' "$(min_ms <"$tmp/n")" "$(median_ms <"$tmp/n")"
}
if command -v npm >/dev/null; then
  printf '%-44s %s\n' "  npm asked (no record)" "$(doctor_runs cold)"
  printf '%-44s %s\n' "  npm's answer recalled" "$(doctor_runs cached)"
fi
printf '%-44s median %7s ms\n' "  the same without npm on PATH" "$(time_runs /dev/null env PATH="$tmp/none" "$bin" doctor --format=json)"
exit $status
