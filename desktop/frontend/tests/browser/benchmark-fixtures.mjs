// What the benchmark's browser cases share: command-line tool rows, the
// model catalogue, result and progress records as the native side sends
// them, and a form made ready to run.

export const cli = (id, tool, facts = {}) => ({
  id,
  label_key: `targets.${id}.name`,
  platforms: ['windows', 'linux'],
  support_state: 'supported',
  protocol_family: 'open_ai_compatible',
  action: { kind: 'cli', tool },
  installed: true,
  configured: false,
  launchable: true,
  installs_itself: false,
  requires_install: true,
  ...facts,
});

export const CATALOG = {
  version: 1,
  harnesses: [
    { harness: 'codex', models: ['gpt-5.2-codex', 'gpt-5-mini'], truncated: false },
    { harness: 'claude', models: ['claude-sonnet-4-5', 'claude-opus-4-1'], truncated: false },
    { harness: 'opencode', models: ['gemini-2.5-pro', 'deepseek-chat', 'qwen3-coder'], truncated: false },
  ],
};
export const RUN_UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';

export const result = (harness, model, patch) => ({
  harness,
  model,
  status: 'passed',
  score: 100,
  duration_ms: 96_000,
  changed_files: 2,
  additions: 10,
  deletions: 3,
  diff_truncated: false,
  input_tokens: 38_200,
  output_tokens: 5_200,
  cost_usd: 0.18,
  grader: 'go test ./...',
  ...patch,
});

/** A candidate whose agent failed within seconds, leaving no change and no figures, with its last output lines. */
export const failedAgent = (harness, model, failure_lines, patch = {}) =>
  result(harness, model, {
    status: 'agent_failed',
    score: 0,
    duration_ms: 3_000,
    changed_files: 0,
    additions: 0,
    deletions: 0,
    input_tokens: null,
    output_tokens: null,
    cost_usd: null,
    failure_lines,
    ...patch,
  });

export function progress(runId, index, harness, model, patch = {}) {
  const supported = harness === 'claude' || harness === 'codex';
  return {
    run_id: runId,
    candidate_index: index,
    harness,
    model,
    phase: 'agent',
    budget_elapsed_ms: 0,
    changed_files: 0,
    additions: 0,
    deletions: 0,
    diff_truncated: false,
    activity: {
      supported,
      last_kind: null,
      last_activity_ms: null,
      entries: [],
      counts: { analysis: 0, reads: 0, searches: 0, edits: 0, commands: 0, tools: 0 },
    },
    result: null,
    ...patch,
  };
}

/** Chooses the repository and types a task in the benchmark view, and waits until Run may be pressed. */
export async function fillBenchmarkForm(p) {
  await p.until('the models', () => document.querySelector('[data-testid=bm-model-0]')?.textContent.trim());
  await p.page.click('[data-testid=bm-repository]');
  await p.until('the repository', () =>
    document.querySelector('[data-testid=bm-repository]')?.textContent.includes('/'),
  );
  await p.page.fill('[data-testid=bm-task]', 'Fix the failing parser test.');
  await p.until('the run button', () => !document.querySelector('[data-testid=bm-run]').disabled);
}
