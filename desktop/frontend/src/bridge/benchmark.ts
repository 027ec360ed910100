// Answers of the benchmark commands, and the result row that progress
// records carry too.

import {
  amount,
  array,
  bool,
  count,
  ensure,
  exactly,
  field,
  guard,
  intIn,
  matching,
  member,
  nullable,
  numberIn,
  objWith,
  optional,
  required,
  requiredText,
  runUuid,
  unique,
} from './checks';
import type { Result } from './result';
import {
  BENCHMARK_HARNESSES,
  BENCHMARK_RESULT_STATUSES,
  type BenchmarkHarness,
  type BenchmarkResultStatus,
} from './sets';

export type CatalogHarness = { harness: BenchmarkHarness; models: string[]; truncated?: boolean | undefined };
export type BenchmarkCatalog = { version: 1; harnesses: CatalogHarness[] };

export function validateBenchmarkCatalog(raw: unknown): Result<BenchmarkCatalog> {
  return guard(() => {
    const o = objWith(raw, ['version', 'harnesses']);
    const harnesses =
      optional(field(o, 'harnesses'), (v) =>
        array(v, 0, 20, (r): CatalogHarness => {
          const h = objWith(r, ['harness', 'models', 'truncated']);
          const models = optional(field(h, 'models'), (m) => array(m, 0, 64, requiredText)) ?? [];
          unique(models);
          return {
            harness: required(field(h, 'harness'), member(BENCHMARK_HARNESSES)),
            models,
            truncated: optional(field(h, 'truncated'), bool),
          };
        }),
      ) ?? [];
    unique(harnesses.map((h) => h.harness));
    return { version: exactly(field(o, 'version'), 1 as const), harnesses };
  });
}

/** A model name as the benchmark reports it: 1 to 256 UTF-16 units. */
function modelName(v: unknown): string {
  ensure(typeof v === 'string' && v.length >= 1 && v.length <= 256);
  return v as string;
}

export type BenchmarkResult = {
  harness: BenchmarkHarness;
  model: string;
  status: BenchmarkResultStatus;
  score: number | null;
  duration_ms: number;
  changed_files: number;
  additions: number;
  deletions: number;
  diff_truncated: boolean;
  input_tokens: number | null;
  output_tokens: number | null;
  cost_usd: number | null;
  grader: string | null;
  /** Why the agent failed: the last lines it wrote, with secrets taken out natively. */
  failure_lines: string[] | null;
};

/** The most lines a failed agent's reason holds. */
export const MAX_FAILURE_LINES = 6;

// Missing optional members read as their empty value (0, false, null), so
// that progress rows can be compared with their result.
export function benchmarkResult(v: unknown): BenchmarkResult {
  const o = objWith(v, [
    'harness',
    'model',
    'status',
    'score',
    'duration_ms',
    'changed_files',
    'additions',
    'deletions',
    'diff_truncated',
    'input_tokens',
    'output_tokens',
    'cost_usd',
    'grader',
    'failure_lines',
  ]);
  const opt = <T>(key: string, check: (v: unknown) => T, empty: T): T => optional(field(o, key), check) ?? empty;
  const tokens = (x: unknown): number | null => nullable(x, (n) => numberIn(n, 0, 1e15));
  return {
    harness: required(field(o, 'harness'), member(BENCHMARK_HARNESSES)),
    model: required(field(o, 'model'), modelName),
    status: required(field(o, 'status'), member(BENCHMARK_RESULT_STATUSES)),
    score: opt('score', (x) => nullable(x, (n) => intIn(n, 0, 100)), null),
    duration_ms: opt('duration_ms', count, 0),
    changed_files: opt('changed_files', count, 0),
    additions: opt('additions', count, 0),
    deletions: opt('deletions', count, 0),
    diff_truncated: opt('diff_truncated', bool, false),
    input_tokens: opt('input_tokens', tokens, null),
    output_tokens: opt('output_tokens', tokens, null),
    cost_usd: opt('cost_usd', (x) => nullable(x, amount), null),
    grader: opt('grader', (x) => nullable(x, requiredText), null),
    failure_lines: opt('failure_lines', (x) => nullable(x, (v) => array(v, 1, MAX_FAILURE_LINES, requiredText)), null),
  };
}

export type BenchmarkOutcome = {
  run_id: string;
  revision: string;
  grader: string | null;
  uploadable: boolean;
  results: BenchmarkResult[];
};

export function validateBenchmarkRun(raw: unknown): Result<BenchmarkOutcome> {
  return guard(() => {
    const o = objWith(raw, ['run_id', 'revision', 'grader', 'uploadable', 'results']);
    return {
      run_id: required(field(o, 'run_id'), runUuid),
      revision: matching(field(o, 'revision'), /^[0-9a-f]{40,64}$/),
      grader: optional(field(o, 'grader'), (x) => nullable(x, requiredText)) ?? null,
      uploadable: optional(field(o, 'uploadable'), bool) ?? false,
      results: required(field(o, 'results'), (v) => array(v, 1, 6, benchmarkResult)),
    };
  });
}

export type BenchmarkUpload = { run_id: string; imported_results: number };

/** The upload answer must name the run that was sent. */
export function validateBenchmarkUpload(raw: unknown, sentRunId: string): Result<BenchmarkUpload> {
  return guard(() => {
    const o = objWith(raw, ['run_id', 'imported_results']);
    return {
      run_id: exactly(field(o, 'run_id'), sentRunId),
      imported_results: required(field(o, 'imported_results'), (v) => intIn(v, 2, 6)),
    };
  });
}
