#!/bin/sh
# A benchmark's task and the AI coding tools that work on it, stood in for:
# makes <repository> a git work tree of a small Go module (the user picks its
# folder pkg), and puts into <bin> a claude and a codex that answer the
# launcher's probes (their options, their version, Codex's model metadata),
# then, in the clone, write a transcript line and a file every half second
# for <steps> steps (120, a minute, by default), so the window gets live
# progress all along, and end with their use.
#   benchmark_task.sh <repository> <bin> [steps]
set -eu
repo=$1 bin=$2 steps=${3:-120}
mkdir -p "$bin" "$repo/pkg"
printf 'package pkg\n' >"$repo/pkg/pkg.go"
printf 'module example.com/task\n\ngo 1.19\n' >"$repo/go.mod"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=t -c user.email=t@example.com commit -q -m task
cat >"$bin/claude" <<AGENT
#!/bin/sh
for a in "\$@"; do
  case \$a in
  --help | -h)
    printf '%s\n' --bare --no-session-persistence --dangerously-skip-permissions \\
      --dangerously-bypass-approvals-and-sandbox --dangerously-bypass-hook-trust --json --model
    exit 0 ;;
  --version) echo "\${0##*/} 9.9.9"; exit 0 ;;
  esac
done
if [ "\$1" = debug ]; then
  echo '{"models":[{"slug":"gpt-5.2"}]}'
  exit 0
fi
i=0
while [ \$i -lt $steps ]; do
  i=\$((i + 1))
  echo "step \$i" >>"notes-\$i.md"
  echo '{"type":"assistant","message":{"content":[{"type":"tool_use","id":"t'\$i'","name":"Write","input":{"file_path":"notes.md"}}]}}'
  sleep 0.5
done
echo '{"type":"result","usage":{"input_tokens":1200,"output_tokens":300},"total_cost_usd":0.012}'
AGENT
cp "$bin/claude" "$bin/codex"
chmod +x "$bin/claude" "$bin/codex"
