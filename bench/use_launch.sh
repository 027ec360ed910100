#!/usr/bin/env bash
# Time from starting `tollvane use <tool>` to the start of the tool, against
# the local fake service (relay key cached, live /v1/models, the tool's
# configuration written). Target: median of 8 ms or less.
#   bench/use_launch.sh [build dir] [runs] [reference build dir]
# The 8 ms target was set when `use aider` took 12.4 ms on the machine that
# set it, at commit a74c4ce. On a slower or faster machine give a build of
# that commit as the reference: both are then timed in turn in one run, and
# the target is scaled to this machine (8/12.4 of the reference's figure);
# the exit status then follows that scaled verdict. To build the reference:
#   git worktree add /tmp/tollvane-ref a74c4ce
#   cmake -S /tmp/tollvane-ref -B /tmp/tollvane-ref/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
#   cmake --build /tmp/tollvane-ref/build --target tollvane fake_service_main
# The tool is a shell script that exits at once; its own start-to-exit time
# (measured the same way) is subtracted, so what remains is the launch:
# credentials, relay key, catalogue request, model choice, preparation, and
# for Claude Code the start and stop of the model-catalogue proxy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/lib.sh"
bench_init "${1:-${TOLLVANE_BUILD_DIR:-$root/build}}" "${2:-100}"
ref=${3:+$3/cli/tollvane}
[ -z "$ref" ] || [ -x "$ref" ] || { echo "missing $ref" >&2; exit 1; }
key=sk-bench-relay-key
cat >"$tmp/models.json" <<'JSON'
[{"id":"gpt-5","supported_endpoint_types":["openai","openai-response"]},
 {"id":"claude-sonnet-4-5","supported_endpoint_types":["anthropic"]},
 {"id":"deepseek/v3","supported_endpoint_types":["anthropic","openai"]}]
JSON
bench_start_fake --relay-key "$key" --models "$tmp/models.json"
bench_credentials '{"api_base":"'"$url"'","access_token":"access-1","relay_key":"'"$key"'","relay_key_token_id":1,"relay_key_system_checked":true,"user_id":1}'
mkdir -p "$tmp/bin"
for t in aider claude; do printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/$t"; chmod +x "$tmp/bin/$t"; done
export PATH=$tmp/bin:/usr/bin:/bin

tool_ms=$(time_runs /dev/null "$tmp/bin/aider")
printf 'fake tool alone                          median %6s ms  (%s)\n' "$tool_ms" "$(cpu_runs /dev/null "$tmp/bin/aider")"
status=0
for words in "aider" "claude --transparent=false"; do
  # shellcheck disable=SC2086
  "$bin" use $words >/dev/null 2>"$tmp/err" || { echo "tollvane use $words failed: $(cat "$tmp/err")" >&2; exit 1; }
  # shellcheck disable=SC2086
  total=$(time_runs /dev/null "$bin" use $words)
  launch=$(awk -v a="$total" -v b="$tool_ms" 'BEGIN {printf "%.2f", a-b}')
  verdict=ok
  if awk -v m="$launch" 'BEGIN {exit !(m > 8)}'; then verdict=OVER; status=1; fi
  printf 'tollvane use %-27s median %6s ms to the tool (%s ms with it, %d runs)  %s\n' "$words" "$launch" "$total" "$runs" "$verdict"
  # shellcheck disable=SC2086
  printf '  with the tool: %s\n' "$(cpu_runs /dev/null "$bin" use $words)"
done

# Paired with `tollvane version`: one run of each in turn, and of the tool
# alone, so that the machine's load weighs on all alike. Aim: `use aider`, the
# tool's own start and exit included, within 1.3x of `version`. Shown beside
# it: the ratio with the tool's own time taken off. Informative only: the exit
# status follows the targets above and below.
: >"$tmp/pv"; : >"$tmp/pu"; : >"$tmp/pt"
for ((i = 0; i < runs; i++)); do
  s=$EPOCHREALTIME; "$bin" version >/dev/null 2>&1 || true; e=$EPOCHREALTIME
  echo $((${e/./} - ${s/./})) >>"$tmp/pv"
  s=$EPOCHREALTIME; "$bin" use aider >/dev/null 2>&1 || true; e=$EPOCHREALTIME
  echo $((${e/./} - ${s/./})) >>"$tmp/pu"
  s=$EPOCHREALTIME; "$tmp/bin/aider" >/dev/null 2>&1 || true; e=$EPOCHREALTIME
  echo $((${e/./} - ${s/./})) >>"$tmp/pt"
done
read -r vmed vmin umed umin tmed tmin < <(echo "$(median_ms <"$tmp/pv") $(min_ms <"$tmp/pv")" \
  "$(median_ms <"$tmp/pu") $(min_ms <"$tmp/pu") $(median_ms <"$tmp/pt") $(min_ms <"$tmp/pt")")
awk -v vmed="$vmed" -v vmin="$vmin" -v umed="$umed" -v umin="$umin" -v tmed="$tmed" -v tmin="$tmin" 'BEGIN {
  r = umed / vmed; rmin = umin / vmin
  printf "paired with version: version min %s ms median %s ms, use aider min %s ms median %s ms, tool alone min %s ms median %s ms\n", vmin, vmed, umin, umed, tmin, tmed
  printf "  use aider / version: median %.2fx, min %.2fx (aim 1.3)  %s; without the tool: median %.2fx, min %.2fx\n", r, rmin, (r > 1.3 ? "OVER" : "ok"), (umed - tmed) / vmed, (umin - tmin) / vmin
}'
printf '  load: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"

if [ -n "$ref" ]; then
  "$ref" use aider >/dev/null 2>"$tmp/err" || { echo "the reference cannot run use aider: $(cat "$tmp/err")" >&2; exit 1; }
  : >"$tmp/now"
  : >"$tmp/was"
  for ((i = 0; i < runs; i++)); do
    s=$EPOCHREALTIME; "$bin" use aider >/dev/null 2>&1 || true; e=$EPOCHREALTIME
    echo $((${e/./} - ${s/./})) >>"$tmp/now"
    s=$EPOCHREALTIME; "$ref" use aider >/dev/null 2>&1 || true; e=$EPOCHREALTIME
    echo $((${e/./} - ${s/./})) >>"$tmp/was"
  done
  now=$(awk -v a="$(median_ms <"$tmp/now")" -v b="$tool_ms" 'BEGIN {printf "%.2f", a-b}')
  was=$(awk -v a="$(median_ms <"$tmp/was")" -v b="$tool_ms" 'BEGIN {printf "%.2f", a-b}')
  target=$(awk -v w="$was" 'BEGIN {printf "%.2f", w * 8 / 12.4}')
  verdict=ok
  if awk -v m="$now" -v t="$target" 'BEGIN {exit !(m > t)}'; then verdict=OVER; fi
  printf 'paired with the reference: use aider %s ms to the tool, the reference %s ms (%.2fx); scaled target %s ms  %s\n' \
    "$now" "$was" "$(awk -v a="$now" -v b="$was" 'BEGIN {print a/b}')" "$target" "$verdict"
  [ "$verdict" = ok ] && status=0 || status=1
fi
exit $status
