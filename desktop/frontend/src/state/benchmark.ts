// The benchmark view's state: the form and its rules, the live progress rows
// and the shown result. The reducer here sees only the benchmark's own
// actions; the app's reducer hands them over and tells it when the installed
// tools change.

import type { BenchmarkCatalog, BenchmarkOutcome } from '../bridge/benchmark';
import type { BenchmarkProgress } from '../bridge/events';
import { BENCHMARK_HARNESSES, type BenchmarkHarness, type BenchmarkResultStatus, isMember } from '../bridge/sets';
import type { TargetRow } from '../bridge/validators';

/** Display name and the target whose icon draws each harness. */
export const HARNESS_INFO: Readonly<Record<BenchmarkHarness, { name: string; icon: string }>> = {
  claude: { name: 'Claude Code', icon: 'claude_code' },
  codex: { name: 'Codex', icon: 'codex_cli' },
  opencode: { name: 'OpenCode', icon: 'opencode' },
  aider: { name: 'Aider', icon: 'aider' },
  goose: { name: 'Goose', icon: 'goose_cli' },
  crush: { name: 'Crush', icon: 'crush_cli' },
  cline: { name: 'Cline', icon: 'cline_cli' },
  openclaw: { name: 'OpenClaw', icon: 'openclaw' },
  continue: { name: 'Continue', icon: 'continue_cli' },
  kilo: { name: 'Kilo Code', icon: 'kilo_cli' },
  pi: { name: 'Pi', icon: 'pi_cli' },
  vibe: { name: 'Mistral Vibe', icon: 'vibe_cli' },
  copilot: { name: 'GitHub Copilot', icon: 'copilot_cli' },
  droid: { name: 'Factory Droid', icon: 'droid_cli' },
  openhands: { name: 'OpenHands', icon: 'openhands_cli' },
  forge: { name: 'ForgeCode', icon: 'forge_cli' },
  grok: { name: 'Grok Build', icon: 'grok_cli' },
  qwen_code: { name: 'Qwen Code', icon: 'qwen_code' },
  kimi_code: { name: 'Kimi Code', icon: 'kimi_code' },
  hermes: { name: 'Hermes Agent', icon: 'hermes_agent' },
};

export const TIMEOUT_CHOICES = [300, 600, 900, 1800, 3600, 5400, 7200, 10800] as const;
export const DEFAULT_TIMEOUT = 1800;
export const PROMPT_PRESETS = ['bug', 'feature', 'tests', 'refactor'] as const;
export const MAX_TASK_UNITS = 65_536;
export const MIN_CANDIDATES = 2;
export const MAX_CANDIDATES = 6;
/** A silence this long is pointed out. */
export const LONG_SILENCE_MS = 30_000;

export interface Candidate {
  harness: BenchmarkHarness;
  model: string;
}

/** A progress record and the local time it arrived. */
export type ProgressRow = BenchmarkProgress & { received: number };

export interface ShownResult {
  outcome: BenchmarkOutcome;
  sample: boolean;
}

/** A form error: a text of its own, or a command's failure code. */
export type FormError = { key: string } | { code: string };

export interface BenchmarkState {
  /** Harnesses of the installed command-line tools, in target-list order. */
  harnesses: BenchmarkHarness[];
  catalog: BenchmarkCatalog | null;
  catalogLoading: boolean;
  catalogError: string | null;
  repository: string | null;
  task: string;
  timeout: number;
  candidates: Candidate[];
  shown: ShownResult | null;
  /** The run id of the run in flight; progress of any other run is ignored. */
  runId: string | null;
  running: boolean;
  stopping: boolean;
  uploading: boolean;
  uploaded: boolean;
  uploadError: string | null;
  formError: FormError | null;
  progress: ProgressRow[];
  now: number;
}

export type BenchmarkAction =
  | { type: 'benchmark_catalog_loading' }
  | { type: 'benchmark_catalog_loaded'; catalog: BenchmarkCatalog }
  | { type: 'benchmark_catalog_failed'; code: string }
  | { type: 'benchmark_task'; task: string }
  | { type: 'benchmark_timeout'; seconds: number }
  | { type: 'benchmark_repository'; path: string; isGit: boolean }
  | { type: 'benchmark_form_error'; error: FormError | null }
  | { type: 'benchmark_candidate_harness'; index: number; harness: BenchmarkHarness }
  | { type: 'benchmark_candidate_model'; index: number; model: string }
  | { type: 'benchmark_candidate_add' }
  | { type: 'benchmark_candidate_remove'; index: number }
  | { type: 'benchmark_sample'; open: boolean }
  | { type: 'benchmark_run_start'; runId: string; now: number }
  | { type: 'benchmark_progress'; record: BenchmarkProgress; now: number }
  | { type: 'benchmark_tick'; now: number }
  | { type: 'benchmark_run_done'; outcome: BenchmarkOutcome | null; code: string | null }
  | { type: 'benchmark_stopping'; on: boolean; code?: string }
  | { type: 'benchmark_upload_start' }
  | { type: 'benchmark_upload_done'; runId: string; code: string | null };

export function isBenchmarkAction(action: { type: string }): action is BenchmarkAction {
  return action.type.startsWith('benchmark_');
}

/** Harnesses of installed command-line targets, without duplicates, in list order. */
export function availableHarnesses(targets: readonly TargetRow[]): BenchmarkHarness[] {
  const found: BenchmarkHarness[] = [];
  for (const target of targets) {
    if (target.installed !== true || target.action?.kind !== 'cli') continue;
    const tool: unknown = target.action.tool;
    if (isMember(BENCHMARK_HARNESSES, tool) && !found.includes(tool)) found.push(tool);
  }
  return found;
}

export function defaultHarness(harnesses: readonly BenchmarkHarness[]): BenchmarkHarness {
  return harnesses[0] ?? 'claude';
}

/** The models the catalogue lists for a harness that is available; none otherwise. */
export function modelsFor(b: Pick<BenchmarkState, 'catalog' | 'harnesses'>, harness: BenchmarkHarness): string[] {
  if (!b.harnesses.includes(harness)) return [];
  return b.catalog?.harnesses.find((h) => h.harness === harness)?.models ?? [];
}

function firstModel(b: Pick<BenchmarkState, 'catalog' | 'harnesses'>, harness: BenchmarkHarness): string {
  return modelsFor(b, harness)[0] ?? '';
}

/**
 * The two first candidates: the default harness and the second available
 * one, each with its first model. With one harness available the second
 * takes that harness's second model, so the two can be compared at all.
 */
function defaultCandidates(b: Pick<BenchmarkState, 'catalog' | 'harnesses'>): Candidate[] {
  const first = defaultHarness(b.harnesses);
  const second = b.harnesses[1];
  if (second !== undefined) {
    return [
      { harness: first, model: firstModel(b, first) },
      { harness: second, model: firstModel(b, second) },
    ];
  }
  const models = modelsFor(b, first);
  return [
    { harness: first, model: models[0] ?? '' },
    { harness: first, model: models[1] ?? models[0] ?? '' },
  ];
}

/**
 * The candidate "add" puts last: the first pair of an available harness and
 * one of its models, in harness and then model order, that is not in the
 * list yet; the default harness with its first model when every pair is.
 */
function addedCandidate(b: Pick<BenchmarkState, 'catalog' | 'harnesses' | 'candidates'>): Candidate {
  const taken = new Set(b.candidates.map((c) => JSON.stringify([c.harness, c.model.trim()])));
  for (const harness of b.harnesses) {
    const model = modelsFor(b, harness).find((m) => !taken.has(JSON.stringify([harness, m.trim()])));
    if (model !== undefined) return { harness, model };
  }
  const harness = defaultHarness(b.harnesses);
  return { harness, model: firstModel(b, harness) };
}

/** After the available harnesses or the catalogue changed: every candidate on something that exists. */
function reconcile(b: BenchmarkState): BenchmarkState {
  if (b.candidates.length === 2 && b.candidates.every((c) => c.model === '')) {
    return { ...b, candidates: defaultCandidates(b) };
  }
  const candidates = b.candidates.map((c, i) => {
    let harness = c.harness;
    if (!b.harnesses.includes(harness) && b.harnesses.length > 0) {
      harness = b.harnesses[i % b.harnesses.length] as BenchmarkHarness;
    }
    const models = modelsFor(b, harness);
    const model = models.includes(c.model) ? c.model : (models[0] ?? '');
    return { harness, model };
  });
  return { ...b, candidates };
}

export function initialBenchmark(): BenchmarkState {
  const empty = { catalog: null, harnesses: [] };
  return {
    ...empty,
    catalogLoading: false,
    catalogError: null,
    repository: null,
    task: '',
    timeout: DEFAULT_TIMEOUT,
    candidates: defaultCandidates(empty),
    shown: null,
    runId: null,
    running: false,
    stopping: false,
    uploading: false,
    uploaded: false,
    uploadError: null,
    formError: null,
    progress: [],
    now: 0,
  };
}

/** Called by the app's reducer whenever its target list changes. */
export function withHarnesses(b: BenchmarkState, targets: readonly TargetRow[]): BenchmarkState {
  const harnesses = availableHarnesses(targets);
  if (harnesses.join() === b.harnesses.join()) return b;
  return reconcile({ ...b, harnesses });
}

/** Whether the candidate list may change: never while a run is going. */
function editable(b: BenchmarkState): boolean {
  return !b.running;
}

/** A new shown result (or none) starts the upload afresh. */
function show(b: BenchmarkState, shown: ShownResult | null): BenchmarkState {
  return { ...b, shown, uploading: false, uploaded: false, uploadError: null };
}

function editCandidates(b: BenchmarkState, candidates: Candidate[]): BenchmarkState {
  return show({ ...b, candidates }, null);
}

function startRows(b: BenchmarkState, runId: string, now: number): ProgressRow[] {
  return b.candidates.map((c, i) => {
    const supported = c.harness === 'claude' || c.harness === 'codex';
    return {
      run_id: runId,
      candidate_index: i,
      harness: c.harness,
      model: c.model,
      phase: 'preparing',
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
      received: now,
    };
  });
}

/** A record of this run replaces the row of its candidate; anything else is ignored. */
export function applyProgress(
  rows: readonly ProgressRow[],
  runId: string | null,
  record: BenchmarkProgress,
  now: number,
): readonly ProgressRow[] {
  if (runId === null || record.run_id !== runId) return rows;
  const i = rows.findIndex(
    (r) => r.candidate_index === record.candidate_index && r.harness === record.harness && r.model === record.model,
  );
  if (i < 0) return rows;
  const next = [...rows];
  next[i] = { ...record, received: now };
  return next;
}

export function benchmarkReducer(b: BenchmarkState, action: BenchmarkAction): BenchmarkState {
  switch (action.type) {
    case 'benchmark_catalog_loading':
      return { ...b, catalogLoading: true };
    case 'benchmark_catalog_loaded':
      return reconcile({ ...b, catalog: action.catalog, catalogLoading: false, catalogError: null });
    case 'benchmark_catalog_failed':
      return { ...b, catalogLoading: false, catalogError: action.code };
    case 'benchmark_task':
      if (!editable(b)) return b;
      return show({ ...b, task: action.task.slice(0, MAX_TASK_UNITS) }, null);
    case 'benchmark_timeout':
      if (!editable(b) || !(TIMEOUT_CHOICES as readonly number[]).includes(action.seconds)) return b;
      return { ...b, timeout: action.seconds };
    case 'benchmark_repository':
      if (!editable(b)) return b;
      return show(
        { ...b, repository: action.path, formError: action.isGit ? null : { key: 'benchmark.gitRequired' } },
        null,
      );
    case 'benchmark_form_error':
      return { ...b, formError: action.error };
    case 'benchmark_candidate_harness': {
      const current = b.candidates[action.index];
      if (!editable(b) || !current || !b.harnesses.includes(action.harness)) return b;
      const candidates = [...b.candidates];
      candidates[action.index] = { harness: action.harness, model: firstModel(b, action.harness) };
      return editCandidates(b, candidates);
    }
    case 'benchmark_candidate_model': {
      const current = b.candidates[action.index];
      if (!editable(b) || !current || !modelsFor(b, current.harness).includes(action.model)) return b;
      const candidates = [...b.candidates];
      candidates[action.index] = { ...current, model: action.model };
      return editCandidates(b, candidates);
    }
    case 'benchmark_candidate_add': {
      if (!editable(b) || b.candidates.length >= MAX_CANDIDATES || b.harnesses.length === 0) return b;
      return editCandidates(b, [...b.candidates, addedCandidate(b)]);
    }
    case 'benchmark_candidate_remove':
      if (!editable(b) || b.candidates.length <= MIN_CANDIDATES || !b.candidates[action.index]) return b;
      return editCandidates(
        b,
        b.candidates.filter((_, i) => i !== action.index),
      );
    case 'benchmark_sample':
      if (b.running) return b;
      return show(b, action.open ? { outcome: SAMPLE_OUTCOME, sample: true } : null);
    case 'benchmark_run_start':
      if (b.running) return b;
      return {
        ...show(b, null),
        runId: action.runId,
        progress: startRows(b, action.runId, action.now),
        running: true,
        stopping: false,
        formError: null,
        now: action.now,
      };
    case 'benchmark_progress': {
      const progress = applyProgress(b.progress, b.running ? b.runId : null, action.record, action.now);
      return progress === b.progress ? b : { ...b, progress: progress as ProgressRow[] };
    }
    case 'benchmark_tick':
      return b.running ? { ...b, now: action.now } : b;
    case 'benchmark_run_done': {
      const ended = { ...b, running: false, stopping: false, runId: null };
      if (action.outcome) return show(ended, { outcome: action.outcome, sample: false });
      return action.code === null ? ended : { ...ended, formError: { code: action.code } };
    }
    case 'benchmark_stopping':
      if (!b.running) return b;
      if (action.on) return { ...b, stopping: true };
      return { ...b, stopping: false, formError: action.code ? { code: action.code } : b.formError };
    case 'benchmark_upload_start':
      if (!canUpload(b)) return b;
      return { ...b, uploading: true, uploadError: null };
    case 'benchmark_upload_done':
      // An answer for a result no longer shown changes nothing.
      if (!b.uploading || b.shown?.outcome.run_id !== action.runId) return b;
      return action.code === null
        ? { ...b, uploading: false, uploaded: true }
        : { ...b, uploading: false, uploadError: action.code };
  }
}

// ------------------------------------------------------------- form rules

/** A real, uploadable result that is neither being uploaded nor uploaded. */
export function canUpload(b: BenchmarkState): boolean {
  return b.shown !== null && !b.shown.sample && b.shown.outcome.uploadable && !b.uploading && !b.uploaded;
}

/** Whether "run" may start: every rule of the form holds. */
export function canRun(b: BenchmarkState): boolean {
  if (b.running || b.harnesses.length === 0) return false;
  if (b.repository === null || b.repository === '' || b.task.trim() === '') return false;
  if (b.candidates.length < MIN_CANDIDATES || b.candidates.length > MAX_CANDIDATES) return false;
  const pairs = new Set<string>();
  for (const c of b.candidates) {
    const model = c.model.trim();
    if (model === '' || !modelsFor(b, c.harness).includes(c.model)) return false;
    const pair = JSON.stringify([c.harness, model]);
    if (pairs.has(pair)) return false;
    pairs.add(pair);
  }
  return true;
}

/** Which controls of the form are disabled. */
export function disabledControls(b: BenchmarkState) {
  const noHarness = b.harnesses.length === 0;
  return {
    all: b.running,
    harness: b.running || noHarness,
    model: (harness: BenchmarkHarness) =>
      b.running || noHarness || b.catalogLoading || modelsFor(b, harness).length === 0,
    add: b.running || noHarness || b.candidates.length >= MAX_CANDIDATES,
    remove: b.running || b.candidates.length <= MIN_CANDIDATES,
    run: !canRun(b),
  };
}

/** An available harness whose model list the catalogue cut. */
export function modelListTruncated(b: BenchmarkState): boolean {
  return (b.catalog?.harnesses ?? []).some((h) => h.truncated === true && b.harnesses.includes(h.harness));
}

// -------------------------------------------------------- progress display

/** Milliseconds spent: the result's duration, else an upper bound that runs with the clock. */
export function rowElapsed(row: ProgressRow, now: number, timeoutSeconds: number): number {
  if (row.result) return row.result.duration_ms;
  return Math.min(timeoutSeconds * 1000, row.budget_elapsed_ms + Math.max(0, now - row.received));
}

/** The most the candidate may still take, or null before it started and once it finished. */
export function rowRemaining(row: ProgressRow, now: number, timeoutSeconds: number): number | null {
  if (row.phase === 'preparing' || row.phase === 'completed') return null;
  return Math.max(0, timeoutSeconds * 1000 - rowElapsed(row, now, timeoutSeconds));
}

/** How long the agent has been quiet; null where it cannot be known. */
export function rowSilence(row: ProgressRow, now: number, timeoutSeconds: number): number | null {
  if (!row.activity.supported || row.phase === 'grader_setup' || row.phase === 'grader_test') return null;
  const elapsed = rowElapsed(row, now, timeoutSeconds);
  const last = row.activity.last_activity_ms;
  return last === null ? elapsed : Math.max(0, elapsed - last);
}

/** The entry a row shows: the newest running one, else the newest. Entries come oldest first. */
export function recentEntry(row: ProgressRow) {
  const entries = row.activity.entries;
  for (let i = entries.length - 1; i >= 0; i--) if (entries[i]!.status === 'running') return entries[i]!;
  return entries[entries.length - 1] ?? null;
}

export function completedCount(rows: readonly ProgressRow[]): number {
  return rows.filter((r) => r.result !== null).length;
}

/** "5 · +126 −21". */
export function diffSummary(files: number, additions: number, deletions: number): string {
  return `${files} · +${additions} −${deletions}`;
}

// ---------------------------------------------------------------- ranking

export const WEIGHTS = { correctness: 70, speed: 10, tokens: 10, cost: 10 } as const;

/** 100 for the best value itself, 0 when either is not positive, else best ÷ value in percent. */
export function relativeScore(best: number, value: number): number {
  if (value === best) return 100;
  if (best <= 0 || value <= 0) return 0;
  return Math.round((best / value) * 100);
}

export function totalTokens(r: { input_tokens: number | null; output_tokens: number | null }): number | null {
  return r.input_tokens !== null && r.output_tokens !== null ? r.input_tokens + r.output_tokens : null;
}

export interface Ranking {
  correctness: number | null;
  speed: number;
  tokens: number | null;
  cost: number | null;
  overall: number | null;
}

/** Statuses of a candidate whose agent did not finish its work: it produced no result to compare. */
const UNFINISHED: readonly BenchmarkResultStatus[] = ['agent_failed', 'timed_out', 'cancelled'];

export function agentFinished(r: { status: BenchmarkResultStatus }): boolean {
  return !UNFINISHED.includes(r.status);
}

/**
 * Each result's scores, in the results' own order. Speed, tokens and cost
 * are measured against the best of the results whose agent finished: a
 * failed agent is quick and cheap by failing, so it scores 0 on them and
 * never ranks above a candidate that produced a result. Nor is it scored for
 * correctness: the score of 0 it carries says that its agent failed, not
 * what the tests made of its work, so it has no correctness and no overall
 * score, as a time-out has none. A figure is scored wherever a result has it;
 * it counts in the overall score only when every finished result has it, so
 * that the overall scores stay comparable.
 */
export function rankResults(results: BenchmarkOutcome['results']): Ranking[] {
  const finished = results.filter(agentFinished);
  const totals = results.map(totalTokens);
  const finishedTotals = finished.map(totalTokens).filter((t): t is number => t !== null);
  const finishedCosts = finished.map((r) => r.cost_usd).filter((c): c is number => c !== null);
  const shortest = Math.min(...finished.map((r) => r.duration_ms));
  const fewest = Math.min(...finishedTotals);
  const cheapest = Math.min(...finishedCosts);
  const everyTotal = finishedTotals.length === finished.length;
  const everyCost = finishedCosts.length === finished.length;
  return results.map((r, i) => {
    const ok = agentFinished(r);
    const total = totals[i] as number | null;
    const speed = ok ? relativeScore(shortest, r.duration_ms) : 0;
    const tokens = total === null ? null : ok ? relativeScore(fewest, total) : 0;
    const cost = r.cost_usd === null ? null : ok ? relativeScore(cheapest, r.cost_usd) : 0;
    const correctness = ok ? r.score : null;
    let overall: number | null = null;
    if (correctness !== null) {
      let sum = WEIGHTS.correctness * correctness + WEIGHTS.speed * speed;
      let weight = WEIGHTS.correctness + WEIGHTS.speed;
      if (everyTotal) {
        sum += WEIGHTS.tokens * (tokens ?? 0);
        weight += WEIGHTS.tokens;
      }
      if (everyCost) {
        sum += WEIGHTS.cost * (cost ?? 0);
        weight += WEIGHTS.cost;
      }
      overall = Math.round(sum / weight);
    }
    return { correctness, speed, tokens, cost, overall };
  });
}

/** "$0.1800", "<$0.0001" for a positive cost below that, "—" without one. Always US dollars. */
export function formatCost(cost: number | null): string {
  if (cost === null) return '—';
  if (cost > 0 && cost < 0.0001) return '<$0.0001';
  return `$${cost.toFixed(4)}`;
}

// ------------------------------------------------------------ model icons

const PROVIDER_PREFIXES: Readonly<Record<string, string>> = {
  anthropic: 'anthropic',
  claude: 'anthropic',
  bytedance: 'bytedance',
  byteplus: 'bytedance',
  volcengine: 'bytedance',
  cohere: 'cohere',
  deepseek: 'deepseek',
  google: 'gemini',
  gemini: 'gemini',
  vertex: 'gemini',
  kimi: 'kimi',
  moonshot: 'kimi',
  meta: 'meta',
  'meta-llama': 'meta',
  minimax: 'minimax',
  mistral: 'mistral',
  openai: 'openai',
  azure: 'openai',
  qwen: 'qwen',
  alibaba: 'qwen',
  dashscope: 'qwen',
  xai: 'xai',
  'x-ai': 'xai',
  zhipu: 'zhipu',
  zhipuai: 'zhipu',
};

// Checked in order; the first beginning that matches decides.
const MODEL_BEGINNINGS: readonly [string, RegExp][] = [
  ['openai', /^(gpt|chatgpt|codex|dall-e|text-embedding|whisper|tts-)|^o[134](-|$)/],
  ['anthropic', /^claude/],
  ['gemini', /^(gemini|gemma|imagen|palm)/],
  ['deepseek', /^deepseek/],
  ['qwen', /^(qwen|qwq|qvq)/],
  ['kimi', /^(kimi|moonshot)/],
  ['mistral', /^(mistral|mixtral|codestral|ministral|magistral|pixtral|devstral)/],
  ['xai', /^grok/],
  ['zhipu', /^(glm|chatglm|cogview|cogvideo)/],
  ['cohere', /^(command|rerank|c4ai)/],
  ['minimax', /^(minimax|abab)/],
  ['bytedance', /^(doubao|dola-seed|bytedance-seed|seed-|ark-code)/],
  ['meta', /^(llama|codellama)/],
];

/** The provider whose icon draws a model name, or "generic". */
export function modelProvider(name: string): string {
  let model = name.trim().toLowerCase();
  const slash = model.indexOf('/', 1);
  if (slash > 0) {
    const prefix = PROVIDER_PREFIXES[model.slice(0, slash)];
    if (prefix) return prefix;
    model = model.slice(slash + 1);
  }
  return MODEL_BEGINNINGS.find(([, pattern]) => pattern.test(model))?.[0] ?? 'generic';
}

// ------------------------------------------------------------------ sample

const SAMPLE_ROW = {
  status: 'passed',
  diff_truncated: false,
  grader: 'bun test',
  failure_lines: null,
} as const;

/** What a finished benchmark looks like, shown on request before a real run. */
export const SAMPLE_OUTCOME: BenchmarkOutcome = {
  run_id: '00000000-0000-4000-8000-000000000000',
  revision: 'sample',
  grader: 'bun test',
  uploadable: false,
  results: [
    {
      ...SAMPLE_ROW,
      harness: 'codex',
      model: 'gpt-5.2-codex',
      score: 100,
      duration_ms: 96_000,
      changed_files: 5,
      additions: 126,
      deletions: 21,
      input_tokens: 38_200,
      output_tokens: 5_200,
      cost_usd: 0.18,
    },
    {
      ...SAMPLE_ROW,
      harness: 'claude',
      model: 'claude-sonnet-4-5',
      score: 100,
      duration_ms: 124_000,
      changed_files: 6,
      additions: 148,
      deletions: 27,
      input_tokens: 49_400,
      output_tokens: 7_100,
      cost_usd: 0.31,
    },
    {
      ...SAMPLE_ROW,
      harness: 'opencode',
      model: 'gemini-2.5-pro',
      status: 'tests_failed',
      score: 0,
      duration_ms: 72_000,
      changed_files: 4,
      additions: 91,
      deletions: 13,
      input_tokens: 31_100,
      output_tokens: 4_400,
      cost_usd: 0.12,
    },
  ],
};
