import { describe, expect, it } from 'vitest';
import { BenchmarkEffects, newRunId } from '../../src/app/benchmark';
import type { BenchmarkCatalog, BenchmarkResult } from '../../src/bridge/benchmark';
import type { TargetRow } from '../../src/bridge/validators';
import { messageFor, valueText } from '../../src/i18n';
import {
  agentFinished,
  type BenchmarkState,
  canRun,
  disabledControls,
  formatCost,
  modelProvider,
  type ProgressRow,
  rankResults,
  relativeScore,
  rowElapsed,
  rowRemaining,
  rowSilence,
  SAMPLE_OUTCOME,
} from '../../src/state/benchmark';
import { reducer } from '../../src/state/state';
import { placeList } from '../../src/views/placement';
import { resultRow } from './fixtures';
import { FakeNative, fail, fakeContext, ok } from './support/fakes';

const cli = (id: string, tool: string, installed = true): TargetRow => ({
  id,
  label_key: `targets.${id}.name`,
  support_state: 'supported',
  action: { kind: 'cli', tool } as TargetRow['action'],
  installed,
});

const TARGETS = [
  cli('codex_cli', 'codex'),
  cli('claude_code', 'claude'),
  cli('aider', 'aider', false),
  cli('librefang', 'librefang'),
];

const CATALOG: BenchmarkCatalog = {
  version: 1,
  harnesses: [
    { harness: 'codex', models: ['gpt-5', 'gpt-5-mini'], truncated: false },
    { harness: 'claude', models: ['claude-sonnet-4-5'], truncated: false },
    { harness: 'aider', models: ['deepseek-chat'], truncated: true },
  ],
};

/** The benchmark slice after the app saw these targets and this catalogue. */
function formWith(targets: TargetRow[], catalog: BenchmarkCatalog | null = CATALOG) {
  let s = reducer(
    { ...fakeContext(new FakeNative()).store.state },
    { type: 'auth', state: { kind: 'signed_in', account: { signed_in: true, username: 'ada' } } },
  );
  s = reducer(s, { type: 'targets_ready', list: targets });
  if (catalog) s = reducer(s, { type: 'benchmark_catalog_loaded', catalog });
  return s;
}

const ready = (): BenchmarkState => ({
  ...formWith(TARGETS).benchmark,
  repository: '/home/ada/project',
  task: 'Fix the parser.',
});

describe('benchmark form', () => {
  it('offers the installed command-line harnesses and starts with the first two and their first models', () => {
    const b = formWith(TARGETS).benchmark;
    expect(b.harnesses).toEqual(['codex', 'claude']);
    expect(b.candidates).toEqual([
      { harness: 'codex', model: 'gpt-5' },
      { harness: 'claude', model: 'claude-sonnet-4-5' },
    ]);
  });

  it('puts both default candidates on the one installed harness, each with a model of its own', () => {
    const b = { ...formWith([cli('codex_cli', 'codex')]).benchmark, repository: '/p', task: 'x' };
    expect(b.candidates).toEqual([
      { harness: 'codex', model: 'gpt-5' },
      { harness: 'codex', model: 'gpt-5-mini' },
    ]);
    expect(canRun(b)).toBe(true);
  });

  it.each<[string, TargetRow[], number, [string, string][], boolean]>([
    [
      'two harnesses: one candidate each',
      TARGETS,
      0,
      [
        ['codex', 'gpt-5'],
        ['claude', 'claude-sonnet-4-5'],
      ],
      true,
    ],
    [
      'one harness with two models: one model each',
      [cli('codex_cli', 'codex')],
      0,
      [
        ['codex', 'gpt-5'],
        ['codex', 'gpt-5-mini'],
      ],
      true,
    ],
    [
      'one harness with one model: the only pair twice, which cannot run',
      [cli('claude_code', 'claude')],
      0,
      [
        ['claude', 'claude-sonnet-4-5'],
        ['claude', 'claude-sonnet-4-5'],
      ],
      false,
    ],
    [
      'add takes the first pair not listed yet',
      TARGETS,
      1,
      [
        ['codex', 'gpt-5'],
        ['claude', 'claude-sonnet-4-5'],
        ['codex', 'gpt-5-mini'],
      ],
      true,
    ],
    [
      'add takes the default pair once every pair is listed',
      TARGETS,
      2,
      [
        ['codex', 'gpt-5'],
        ['claude', 'claude-sonnet-4-5'],
        ['codex', 'gpt-5-mini'],
        ['codex', 'gpt-5'],
      ],
      false,
    ],
    [
      'add with one harness takes its next model',
      [cli('codex_cli', 'codex')],
      1,
      [
        ['codex', 'gpt-5'],
        ['codex', 'gpt-5-mini'],
        ['codex', 'gpt-5'],
      ],
      false,
    ],
  ])('default and added candidates: %s', (_name, targets, adds, expected, runs) => {
    let s = formWith(targets);
    for (let i = 0; i < adds; i++) s = reducer(s, { type: 'benchmark_candidate_add' });
    const b = { ...s.benchmark, repository: '/p', task: 'x' };
    expect(b.candidates.map((c) => [c.harness, c.model])).toEqual(expected);
    expect(canRun(b)).toBe(runs);
  });

  it('without an installed harness defaults to claude with no model, and cannot add or run', () => {
    const b = { ...formWith([]).benchmark, repository: '/p', task: 'x' };
    expect(b.candidates).toEqual([
      { harness: 'claude', model: '' },
      { harness: 'claude', model: '' },
    ]);
    const off = disabledControls(b);
    expect([off.harness, off.add, off.run, off.model('claude')]).toEqual([true, true, true, true]);
  });

  it('moves a candidate whose harness went away onto an available one, keeping listed models', () => {
    let s = formWith(TARGETS);
    s = reducer(s, { type: 'benchmark_candidate_add' });
    s = reducer(s, { type: 'benchmark_candidate_model', index: 0, model: 'gpt-5-mini' });
    s = reducer(s, { type: 'targets_ready', list: [cli('claude_code', 'claude')] });
    expect(s.benchmark.candidates).toEqual([
      { harness: 'claude', model: 'claude-sonnet-4-5' },
      { harness: 'claude', model: 'claude-sonnet-4-5' },
      { harness: 'claude', model: 'claude-sonnet-4-5' },
    ]);
  });

  const change = (b: BenchmarkState, patch: Partial<BenchmarkState>) => ({ ...b, ...patch });
  it.each<[string, (b: BenchmarkState) => BenchmarkState, boolean]>([
    ['a complete form', (b) => b, true],
    ['no repository', (b) => change(b, { repository: null }), false],
    ['a blank task', (b) => change(b, { task: ' \n\t ' }), false],
    [
      'the same harness and model twice, apart from blanks',
      (b) =>
        change(b, {
          candidates: [
            { harness: 'codex', model: 'gpt-5' },
            { harness: 'codex', model: ' gpt-5 ' },
          ],
        }),
      false,
    ],
    [
      'one model under two harnesses',
      (b) =>
        change(b, {
          candidates: [
            { harness: 'codex', model: 'gpt-5' },
            { harness: 'claude', model: 'claude-sonnet-4-5' },
            { harness: 'codex', model: 'gpt-5-mini' },
          ],
        }),
      true,
    ],
    [
      'a model the catalogue does not list',
      (b) => change(b, { candidates: [b.candidates[0]!, { harness: 'claude', model: 'x' }] }),
      false,
    ],
    [
      'a harness that is not installed',
      (b) => change(b, { candidates: [b.candidates[0]!, { harness: 'aider', model: 'deepseek-chat' }] }),
      false,
    ],
    ['a blank model', (b) => change(b, { candidates: [b.candidates[0]!, { harness: 'claude', model: '' }] }), false],
    ['a single candidate', (b) => change(b, { candidates: [b.candidates[0]!] }), false],
    ['a run already going', (b) => change(b, { running: true }), false],
  ])('run with %s', (_name, edit, enabled) => {
    expect(canRun(edit(ready()))).toBe(enabled);
  });

  it('disables add at six candidates and remove at two, and every control while running', () => {
    let s = { ...formWith(TARGETS), benchmark: ready() };
    expect(disabledControls(s.benchmark).remove).toBe(true);
    for (let i = 0; i < 5; i++) s = reducer(s, { type: 'benchmark_candidate_add' });
    expect(s.benchmark.candidates).toHaveLength(6);
    expect([disabledControls(s.benchmark).add, disabledControls(s.benchmark).remove]).toEqual([true, false]);
    const running = disabledControls({ ...s.benchmark, running: true });
    expect([running.all, running.harness, running.model('codex'), running.add, running.remove, running.run]).toEqual([
      true,
      true,
      true,
      true,
      true,
      true,
    ]);
    expect(disabledControls({ ...s.benchmark, catalogLoading: true }).model('codex')).toBe(true);
  });

  it('clears the shown result when the task, a candidate or the repository changes', () => {
    let s = { ...formWith(TARGETS), benchmark: ready() };
    for (const action of [
      { type: 'benchmark_task', task: 'Other' },
      { type: 'benchmark_candidate_model', index: 0, model: 'gpt-5-mini' },
      { type: 'benchmark_repository', path: '/other', isGit: true },
    ] as const) {
      s = reducer(s, { type: 'benchmark_sample', open: true });
      expect(s.benchmark.shown?.sample).toBe(true);
      s = reducer(s, action);
      expect(s.benchmark.shown).toBe(null);
    }
    s = reducer(s, { type: 'benchmark_repository', path: '/plain', isGit: false });
    expect(s.benchmark.formError).toEqual({ key: 'benchmark.gitRequired' });
  });
});

const result = (patch: Partial<BenchmarkResult>): BenchmarkResult => ({ ...(resultRow as BenchmarkResult), ...patch });

describe('benchmark ranking', () => {
  it.each([
    [100, 100, 100],
    [60, 120, 50],
    [60, 90, 67],
    [0, 0, 100],
    [0, 5, 0],
    [5, 0, 0],
  ])('rel(%s, %s) is %s', (best, value, score) => {
    expect(relativeScore(best, value)).toBe(score);
  });

  it('weighs correctness 70, speed, tokens and cost 10 each', () => {
    const ranking = rankResults([
      result({ score: 100, duration_ms: 60_000, input_tokens: 1000, output_tokens: 0, cost_usd: 0.1 }),
      result({ score: 0, duration_ms: 120_000, input_tokens: 1500, output_tokens: 500, cost_usd: 0.4 }),
    ]);
    expect(ranking).toEqual([
      { correctness: 100, speed: 100, tokens: 100, cost: 100, overall: 100 },
      // round((0 + 10·50 + 10·50 + 10·25) / 100) = 13
      { correctness: 0, speed: 50, tokens: 50, cost: 25, overall: 13 },
    ]);
  });

  it('scores the tokens and cost a result has, but leaves them out of every overall score when any lacks them', () => {
    const ranking = rankResults([
      result({ score: 100, duration_ms: 60_000, input_tokens: null, cost_usd: null }),
      result({ score: 100, duration_ms: 120_000 }),
    ]);
    // round((70·100 + 10·50) / 80) = 94
    expect(ranking.map((r) => [r.tokens, r.cost, r.overall])).toEqual([
      [null, null, 100],
      [100, 100, 94],
    ]);
  });

  it('gives a free result the full cost score and every other none', () => {
    const ranking = rankResults([result({ cost_usd: 0 }), result({ cost_usd: 0.2 }), result({ cost_usd: 0 })]);
    expect(ranking.map((r) => r.cost)).toEqual([100, 0, 100]);
  });

  it('gives a result without a score no overall value, however fast', () => {
    const ranking = rankResults([result({ score: null, duration_ms: 1000 }), result({ duration_ms: 9000 })]);
    expect(ranking.map((r) => [r.speed, r.overall])).toEqual([
      [100, null],
      [11, 91],
    ]);
  });

  it.each<[string, Partial<BenchmarkResult>[], [number, number | null, number | null, number | null][]]>([
    [
      'a quick failed agent is no yardstick for the speed of the others',
      [
        { status: 'passed', score: 100, duration_ms: 60_000 },
        { status: 'tests_failed', score: 0, duration_ms: 120_000 },
        { status: 'agent_failed', score: 0, duration_ms: 5_000 },
      ],
      [
        [100, 100, 100, 100],
        [50, 100, 100, 25],
        [0, 0, 0, null],
      ],
    ],
    [
      'a failed agent without figures leaves the others theirs',
      [
        {
          status: 'agent_failed',
          score: 0,
          duration_ms: 3_000,
          input_tokens: null,
          output_tokens: null,
          cost_usd: null,
        },
        {
          status: 'no_grader',
          score: null,
          duration_ms: 90_000,
          input_tokens: 1000,
          output_tokens: 500,
          cost_usd: 0.2,
        },
      ],
      [
        [0, null, null, null],
        [100, 100, 100, null],
      ],
    ],
    [
      'a timed-out agent scores nothing for its time',
      [
        { status: 'timed_out', score: null, duration_ms: 1_800_000 },
        { status: 'tests_failed', score: 0, duration_ms: 2_000_000 },
      ],
      [
        [0, 0, 0, null],
        [100, 100, 100, 30],
      ],
    ],
    [
      'with every agent failed, none scores above another',
      [
        { status: 'agent_failed', score: 0, duration_ms: 1_000 },
        { status: 'agent_failed', score: 0, duration_ms: 9_000 },
      ],
      [
        [0, 0, 0, null],
        [0, 0, 0, null],
      ],
    ],
  ])('%s', (_name, rows, expected) => {
    const results = rows.map(result);
    const ranking = rankResults(results);
    expect(ranking.map((r) => [r.speed, r.tokens, r.cost, r.overall])).toEqual(expected);
    // A failed agent's score of 0 says that it failed: it is no correctness score.
    for (const [i, r] of results.entries()) if (r.status === 'agent_failed') expect(ranking[i]!.correctness).toBeNull();
    // A candidate whose agent failed never scores above one whose agent finished.
    const finished = ranking.filter((_, i) => agentFinished(results[i]!));
    const failed = ranking.filter((_, i) => !agentFinished(results[i]!));
    for (const f of failed)
      for (const r of finished)
        if (f.overall !== null && r.overall !== null) expect(f.overall).toBeLessThanOrEqual(r.overall);
  });

  it('ranks the sample: both passing runs ahead, the faster and cheaper one first', () => {
    expect(rankResults(SAMPLE_OUTCOME.results).map((r) => r.overall)).toEqual([92, 86, 30]);
  });

  it.each([
    [null, '—'],
    [0.18, '$0.1800'],
    [0.00004, '<$0.0001'],
    [0, '$0.0000'],
    [12.34567, '$12.3457'],
  ])('shows the cost %s as %s', (cost, text) => {
    expect(formatCost(cost)).toBe(text);
  });
});

describe('model icons', () => {
  it.each([
    ['anthropic/claude-opus-4', 'anthropic'],
    ['OpenRouter/claude-3', 'anthropic'],
    ['  GPT-5.2-codex ', 'openai'],
    ['o3', 'openai'],
    ['o4-mini', 'openai'],
    ['o3x', 'generic'],
    ['vertex/anything', 'gemini'],
    ['x-ai/whatever', 'xai'],
    ['grok-4', 'xai'],
    ['deepseek-chat', 'deepseek'],
    ['qwq-32b', 'qwen'],
    ['devstral-small', 'mistral'],
    ['glm-4.6', 'zhipu'],
    ['c4ai-aya', 'cohere'],
    ['abab6', 'minimax'],
    ['seed-oss', 'bytedance'],
    ['codellama-7b', 'meta'],
    ['/gpt-4', 'generic'],
    ['unknown-model', 'generic'],
  ])('%s is drawn as %s', (name, provider) => {
    expect(modelProvider(name)).toBe(provider);
  });
});

describe('list box placement', () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    [
      'opens below with room',
      { top: 100, bottom: 130, left: 200, width: 240 },
      3,
      { top: 134, height: 130, above: false },
    ],
    [
      'caps the height at 420',
      { top: 100, bottom: 130, left: 200, width: 240 },
      20,
      { top: 134, height: 420, above: false },
    ],
    [
      'opens above when below is short and above is larger',
      { top: 700, bottom: 730, left: 200, width: 240 },
      5,
      { top: 486, height: 210, above: true },
    ],
    [
      'shrinks to the room below',
      { top: 370, bottom: 400, left: 200, width: 240 },
      20,
      { top: 404, height: 380, above: false },
    ],
    [
      'keeps at least 32 pixels',
      { top: 10, bottom: 780, left: 200, width: 240 },
      5,
      { top: 784, height: 32, above: false },
    ],
  ])('%s', (_name, button, options, expected) => {
    const p = placeList(button, options, viewport);
    expect({ top: p.top, height: p.height, above: p.above }).toEqual(expected);
  });

  it('stays 16 pixels inside the window', () => {
    expect(placeList({ top: 10, bottom: 40, left: 900, width: 300 }, 2, viewport)).toMatchObject({
      left: 684,
      width: 300,
    });
    expect(placeList({ top: 10, bottom: 40, left: 0, width: 1200 }, 2, viewport)).toMatchObject({
      left: 16,
      width: 968,
    });
  });
});

// ------------------------------------------------------------- the effects

const RUN_UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const ROW = resultRow as BenchmarkResult;
const REVISION = 'a'.repeat(40);

function progress(index: number, patch: Record<string, unknown> = {}) {
  const harness = index === 0 ? 'codex' : 'claude';
  return {
    run_id: 'run-test-uuid',
    candidate_index: index,
    harness,
    model: index === 0 ? 'gpt-5' : 'claude-sonnet-4-5',
    phase: 'agent',
    budget_elapsed_ms: 0,
    changed_files: 0,
    additions: 0,
    deletions: 0,
    diff_truncated: false,
    activity: { supported: true, last_kind: null, last_activity_ms: null, entries: [], counts: {} },
    result: null,
    ...patch,
  };
}

function running(answers: Record<string, ReturnType<typeof ok> | 'hold'> = {}) {
  const native = new FakeNative({ benchmark_run: 'hold', benchmark_cancel: ok(null), ...answers });
  const f = fakeContext(native);
  f.signIn();
  f.store.dispatch({ type: 'targets_ready', list: TARGETS });
  f.store.dispatch({ type: 'benchmark_catalog_loaded', catalog: CATALOG });
  f.store.dispatch({ type: 'benchmark_repository', path: '/home/ada/project', isGit: true });
  f.store.dispatch({ type: 'benchmark_task', task: 'Fix the parser.' });
  const effects = new BenchmarkEffects(f.ctx, () => 'test-uuid');
  return { ...f, native, effects };
}

const row = (b: BenchmarkState, i: number) => b.progress[i] as ProgressRow;

describe('benchmark run', () => {
  it('sends the form as the request, with preparing rows until progress arrives', async () => {
    const { native, effects, store } = running();
    const done = effects.run();
    await Promise.resolve();
    await Promise.resolve();
    expect(native.calls.find((c) => c.cmd === 'benchmark_run')?.args).toEqual({
      request: {
        run_id: 'run-test-uuid',
        repository: '/home/ada/project',
        task: 'Fix the parser.',
        candidates: [
          { harness: 'codex', model: 'gpt-5' },
          { harness: 'claude', model: 'claude-sonnet-4-5' },
        ],
        timeout_seconds: 1800,
      },
    });
    const b = store.state.benchmark;
    expect([b.running, b.progress.map((r) => [r.phase, r.activity.supported, r.result])]).toEqual([
      true,
      [
        ['preparing', true, null],
        ['preparing', true, null],
      ],
    ]);
    await native.release('benchmark_run', fail('cancelled'));
    await done;
    expect([store.state.benchmark.running, store.state.benchmark.formError]).toEqual([false, { code: 'cancelled' }]);
  });

  it('runs the elapsed, remaining and silence figures on the clock between records', async () => {
    const { native, effects, store, clock } = running();
    const done = effects.run();
    await clock.advance(0);
    native.emit(
      'benchmark://progress',
      progress(0, {
        budget_elapsed_ms: 20_000,
        activity: {
          supported: true,
          last_kind: 'read',
          last_activity_ms: 15_000,
          entries: [{ kind: 'read', detail: 'src/a.ts', status: 'completed', started_ms: 12_000, updated_ms: 15_000 }],
          counts: { reads: 1 },
        },
      }),
    );
    const timeout = store.state.benchmark.timeout;
    let b = store.state.benchmark;
    expect([rowElapsed(row(b, 0), b.now, timeout), rowSilence(row(b, 0), b.now, timeout)]).toEqual([20_000, 5_000]);

    // No record for 26 s: the clock alone moves the figures past the long-silence mark.
    await clock.advance(26_000);
    b = store.state.benchmark;
    expect([
      rowElapsed(row(b, 0), b.now, timeout),
      rowRemaining(row(b, 0), b.now, timeout),
      rowSilence(row(b, 0), b.now, timeout),
    ]).toEqual([46_000, 1_754_000, 31_000]);
    // The other candidate is still preparing: no remaining time yet.
    expect(rowRemaining(row(b, 1), b.now, timeout)).toBe(null);

    // In the grader phases there is no silence, and elapsed never passes the budget.
    native.emit('benchmark://progress', progress(0, { phase: 'grader_test', budget_elapsed_ms: 1_790_000 }));
    await clock.advance(60_000);
    b = store.state.benchmark;
    expect([
      rowElapsed(row(b, 0), b.now, timeout),
      rowRemaining(row(b, 0), b.now, timeout),
      rowSilence(row(b, 0), b.now, timeout),
    ]).toEqual([1_800_000, 0, null]);
    await native.release('benchmark_run', fail('cancelled'));
    await done;
  });

  it('ignores records of another run, of another candidate and of the wrong shape', async () => {
    const { native, effects, store, clock } = running();
    const done = effects.run();
    await clock.advance(0);
    const before = store.state.benchmark.progress;
    native.emit('benchmark://progress', progress(0, { run_id: 'run-other', budget_elapsed_ms: 5 }));
    native.emit('benchmark://progress', progress(0, { model: 'gpt-5-mini', budget_elapsed_ms: 5 }));
    native.emit('benchmark://progress', progress(0, { result: resultRow, budget_elapsed_ms: 5 }));
    expect(store.state.benchmark.progress).toBe(before);
    await native.release('benchmark_run', fail('cancelled'));
    await done;
  });

  it('shows the outcome, ticks only while running and stops listening at the end', async () => {
    const { native, effects, store, clock } = running();
    const done = effects.run();
    await clock.advance(3_000);
    expect(store.state.benchmark.now).toBe(clock.now());
    const outcome = { run_id: RUN_UUID, revision: REVISION, grader: 'go test', uploadable: true, results: [ROW] };
    await native.release('benchmark_run', ok(outcome));
    await done;
    const b = store.state.benchmark;
    expect([b.running, b.shown?.sample, b.shown?.outcome.run_id]).toEqual([false, false, RUN_UUID]);
    const frozen = b.now;
    await clock.advance(5_000);
    expect(store.state.benchmark.now).toBe(frozen);
    native.emit('benchmark://progress', progress(0, { budget_elapsed_ms: 9 }));
    expect(store.state.benchmark).toBe(b);
  });

  it('stops through benchmark_cancel, and a failed cancel gives the form its error', async () => {
    const { native, effects, store, clock } = running({ benchmark_cancel: fail('internal') });
    const done = effects.run();
    await clock.advance(0);
    effects.stop();
    expect(store.state.benchmark.stopping).toBe(true);
    await clock.advance(0);
    expect([store.state.benchmark.stopping, store.state.benchmark.formError, native.count('benchmark_cancel')]).toEqual(
      [false, { code: 'internal' }, 1],
    );
    await native.release('benchmark_run', fail('cancelled'));
    await done;
  });

  it('drops an outcome that arrives after a sign-out', async () => {
    const { native, effects, store, clock, session } = running();
    const done = effects.run();
    await clock.advance(0);
    session.raise();
    await native.release(
      'benchmark_run',
      ok({ run_id: RUN_UUID, revision: REVISION, uploadable: true, results: [ROW] }),
    );
    await done;
    expect([store.state.benchmark.running, store.state.benchmark.shown]).toEqual([false, null]);
  });
});

describe('benchmark runs in the activity log', () => {
  const outcome = { run_id: RUN_UUID, revision: REVISION, grader: 'go test', uploadable: true, results: [ROW] };
  const entries = (store: { state: { activity: { key: string; tone: string; values?: Record<string, unknown> }[] } }) =>
    store.state.activity.map((e) => [
      e.key,
      e.tone,
      e.values?.reason === undefined ? null : valueText(e.values.reason as never),
    ]);

  it.each([
    ['a run that returns its results', ok(outcome), false, ['activity.benchmarkFinished', 'ok', null]],
    [
      'a run that fails',
      fail('benchmark_git'),
      false,
      ['activity.benchmarkFailed', 'bad', messageFor('benchmark_git')],
    ],
    ['a run the user stops', fail('cancelled'), true, ['activity.benchmarkStopped', 'info', null]],
    [
      'a run the user stops that still returns its results',
      ok(outcome),
      true,
      ['activity.benchmarkStopped', 'info', null],
    ],
  ] as const)('%s: its start and its end', async (_what, answer, stop, last) => {
    const { native, effects, store, clock } = running();
    const done = effects.run();
    await clock.advance(0);
    if (stop) effects.stop();
    await native.release('benchmark_run', answer);
    await done;
    expect(entries(store)).toEqual([last, ['activity.benchmarkStarted', 'info', null]]);
    expect(store.state.activity[1]!.values).toEqual({ count: '2' });
  });

  it('records nothing of a run whose sign-in ended', async () => {
    const { native, effects, store, clock, session } = running();
    const done = effects.run();
    await clock.advance(0);
    session.raise();
    await native.release('benchmark_run', fail('benchmark_git'));
    await done;
    expect(entries(store)).toEqual([['activity.benchmarkStarted', 'info', null]]);
  });

  it.each([
    ['an upload', ok({ run_id: RUN_UUID, imported_results: 2 }), ['activity.benchmarkUploaded', 'ok', null]],
    [
      'a refused upload',
      fail('benchmark_conflict'),
      ['activity.benchmarkUploadFailed', 'bad', messageFor('benchmark_conflict')],
    ],
  ] as const)('%s', async (_what, answer, entry) => {
    const { effects, store, clock } = running({ benchmark_upload: answer });
    store.dispatch({ type: 'benchmark_run_done', outcome, code: null });
    effects.upload();
    await clock.advance(0);
    expect(entries(store)).toEqual([entry]);
  });
});

describe('benchmark upload', () => {
  const outcome = { run_id: RUN_UUID, revision: REVISION, grader: 'go test', uploadable: true, results: [ROW] };

  it('uploads a real uploadable result once', async () => {
    const { native, effects, store, clock } = running({ benchmark_upload: 'hold' });
    store.dispatch({ type: 'benchmark_run_done', outcome, code: null });
    effects.upload();
    effects.upload();
    expect(store.state.benchmark.uploading).toBe(true);
    await native.release('benchmark_upload', ok({ run_id: RUN_UUID, imported_results: 2 }));
    await clock.advance(0);
    expect([store.state.benchmark.uploaded, native.count('benchmark_upload')]).toEqual([true, 1]);
    expect(native.calls.find((c) => c.cmd === 'benchmark_upload')?.args).toEqual({ runId: RUN_UUID });
  });

  it('applies an upload answer only to the result it was for', async () => {
    const { native, effects, store, clock } = running({ benchmark_upload: 'hold' });
    store.dispatch({ type: 'benchmark_run_done', outcome, code: null });
    effects.upload();
    const next = { ...outcome, run_id: '7c9e6679-7425-40de-944b-e07fc1f90ae7' };
    store.dispatch({ type: 'benchmark_run_done', outcome: next, code: null });
    await native.release('benchmark_upload', ok({ run_id: RUN_UUID, imported_results: 2 }));
    await clock.advance(0);
    const b = store.state.benchmark;
    expect([b.shown?.outcome.run_id, b.uploading, b.uploaded]).toEqual([next.run_id, false, false]);
  });

  it('shows the failure code, and never uploads the sample', async () => {
    const { native, effects, store, clock } = running({ benchmark_upload: fail('benchmark_upload_unavailable') });
    store.dispatch({ type: 'benchmark_run_done', outcome, code: null });
    effects.upload();
    await clock.advance(0);
    expect(store.state.benchmark.uploadError).toBe('benchmark_upload_unavailable');
    store.dispatch({ type: 'benchmark_sample', open: true });
    effects.upload();
    expect(native.count('benchmark_upload')).toBe(1);
  });
});

describe('benchmark catalogue', () => {
  it('loads when the view is shown with a harness available, once, and again only on request after a failure', async () => {
    const native = new FakeNative({ benchmark_catalog: fail('benchmark_unavailable') });
    const f = fakeContext(native);
    f.signIn();
    const effects = new BenchmarkEffects(f.ctx);
    f.store.subscribe((s) => effects.onState(s));
    f.store.dispatch({ type: 'view', view: 'benchmark' });
    expect(native.count('benchmark_catalog')).toBe(0);
    f.store.dispatch({ type: 'targets_ready', list: TARGETS });
    await f.clock.advance(0);
    expect([native.count('benchmark_catalog'), f.store.state.benchmark.catalogError]).toEqual([
      1,
      'benchmark_unavailable',
    ]);
    f.store.dispatch({ type: 'query', query: 'x' });
    expect(native.count('benchmark_catalog')).toBe(1);
    native.answers.benchmark_catalog = ok(CATALOG);
    effects.loadCatalog();
    await f.clock.advance(0);
    expect([f.store.state.benchmark.catalogError, f.store.state.benchmark.candidates[0]]).toEqual([
      null,
      { harness: 'codex', model: 'gpt-5' },
    ]);
  });
});

describe('run ids', () => {
  it('are "run-" and a UUID, or a time-based id without a UUID source', () => {
    expect(newRunId(0, () => RUN_UUID, 1)).toBe(`run-${RUN_UUID}`);
    expect(newRunId(1_773_000_000_000, undefined, 37)).toBe('run-mmi6f7k0-11');
    expect(newRunId(1_773_000_000_000, undefined, 37)).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
  });
});
