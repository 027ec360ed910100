#!/usr/bin/env bash
# Time from starting `tollvane use <tool>` to the start of the tool, against
# the local fake service (relay key cached, live /v1/models, the tool's
# configuration written). Target: median under 50 ms.
#   bench/use_launch.sh [build dir] [runs]
# The tool is a shell script that exits at once; its own start-to-exit time
# (measured the same way) is subtracted, so what remains is the launch:
# credentials, relay key, catalogue request, model choice, preparation, and
# for Claude Code the start and stop of the model-catalogue proxy.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TOLLVANE_BUILD_DIR:-$root/build}}
runs=${2:-100}
bin=$build/cli/tollvane
fake=$build/tests/fake_service_main
for f in "$bin" "$fake"; do [ -x "$f" ] || { echo "missing $f (build tollvane and fake_service_main)" >&2; exit 1; }; done

tmp=$(mktemp -d)
fake_pid=
# Closing the fake service's standard input (fd 3) ends it.
cleanup() { exec 3>&- || true; [ -n "$fake_pid" ] && wait "$fake_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/xdg TOLLVANE_NO_UPDATE_CHECK=1 NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
mkdir -p "$HOME" "$XDG_CONFIG_HOME/tollvane" "$tmp/bin"
key=sk-bench-relay-key
cat >"$tmp/models.json" <<'JSON'
[{"id":"gpt-5","supported_endpoint_types":["openai","openai-response"]},
 {"id":"claude-sonnet-4-5","supported_endpoint_types":["anthropic"]},
 {"id":"deepseek/v3","supported_endpoint_types":["anthropic","openai"]}]
JSON
mkfifo "$tmp/ctl"
"$fake" --relay-key "$key" --models "$tmp/models.json" <"$tmp/ctl" >"$tmp/url" &
fake_pid=$!
exec 3>"$tmp/ctl"
for _ in $(seq 100); do [ -s "$tmp/url" ] && break; sleep 0.05; done
url=$(head -n1 "$tmp/url")
cat >"$XDG_CONFIG_HOME/tollvane/credentials.json" <<JSON
{"api_base":"$url","access_token":"access-1","relay_key":"$key","relay_key_token_id":1,"relay_key_system_checked":true,"user_id":1}
JSON
chmod 600 "$XDG_CONFIG_HOME/tollvane/credentials.json"
for t in aider claude; do printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/$t"; chmod +x "$tmp/bin/$t"; done
export PATH=$tmp/bin:/usr/bin:/bin

median_ms() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f", m/1000}'; }
time_runs() {  # command words...; prints the median in ms
  for _ in 1 2 3 4 5; do "$@" >/dev/null 2>&1 || true; done
  : >"$tmp/t"
  for ((i = 0; i < runs; i++)); do
    s=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    e=$EPOCHREALTIME
    echo $(( ${e/./} - ${s/./} )) >>"$tmp/t"
  done
  median_ms <"$tmp/t"
}

tool_ms=$(time_runs "$tmp/bin/aider")
printf 'fake tool alone                          median %6s ms\n' "$tool_ms"
status=0
for words in "aider" "claude --transparent=false"; do
  # shellcheck disable=SC2086
  "$bin" use $words >/dev/null 2>"$tmp/err" || { echo "tollvane use $words failed: $(cat "$tmp/err")" >&2; exit 1; }
  # shellcheck disable=SC2086
  total=$(time_runs "$bin" use $words)
  launch=$(awk -v a="$total" -v b="$tool_ms" 'BEGIN {printf "%.2f", a-b}')
  verdict=ok
  if awk -v m="$launch" 'BEGIN {exit !(m >= 50)}'; then verdict=OVER; status=1; fi
  printf 'tollvane use %-27s median %6s ms to the tool (%s ms with it, %d runs)  %s\n' "$words" "$launch" "$total" "$runs" "$verdict"
done
exit $status
