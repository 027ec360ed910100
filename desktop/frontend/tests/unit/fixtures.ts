// A benchmark result row as the native side reports it.
export const resultRow = {
  harness: 'codex',
  model: 'gpt-5.2-codex',
  status: 'passed',
  score: 100,
  duration_ms: 96000,
  changed_files: 5,
  additions: 126,
  deletions: 21,
  diff_truncated: false,
  input_tokens: 38200,
  output_tokens: 5200,
  cost_usd: 0.18,
  grader: 'bun test',
  failure_lines: null,
};
