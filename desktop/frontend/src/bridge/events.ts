// Payloads the native side pushes without being asked: app events and the
// messages of the diagnostics chat's per-call channel.

import { type BenchmarkResult, benchmarkResult } from './benchmark';
import {
  array,
  bool,
  count,
  ensure,
  exactly,
  field,
  guard,
  INVALID_PROTOCOL,
  identifier,
  intIn,
  matching,
  member,
  nullable,
  type Obj,
  obj,
  objWith,
  optional,
  refuse,
  required,
  requiredText,
  text,
  url,
} from './checks';
import type { Result } from './result';
import {
  ACTIVITY_KINDS,
  ACTIVITY_STATES,
  type ActivityKind,
  type ActivityState,
  BENCHMARK_HARNESSES,
  BENCHMARK_PHASES,
  type BenchmarkHarness,
  type BenchmarkPhase,
} from './sets';

// ------------------------------------------------------------ auth://event

export type AuthEvent =
  | { type: 'verification'; verification_uri: string; user_code: string }
  | { type: 'authorized'; username?: string | undefined }
  | { type: 'failed'; error_code: string };

/**
 * A sign-in step. A refused payload is to be delivered to the sign-in flow
 * as a failed step with "invalid_protocol".
 */
export function validateAuthEvent(raw: unknown): Result<AuthEvent> {
  return guard((): AuthEvent => {
    const type = field(obj(raw), 'type');
    switch (type) {
      case 'verification': {
        const o = objWith(raw, ['type', 'verification_uri', 'user_code']);
        return {
          type,
          verification_uri: required(field(o, 'verification_uri'), url),
          user_code: requiredText(field(o, 'user_code')),
        };
      }
      case 'authorized':
        return { type, username: text(field(objWith(raw, ['type', 'username']), 'username')) };
      case 'failed':
        return {
          type,
          error_code: identifier(requiredText(field(objWith(raw, ['type', 'error_code']), 'error_code'))),
        };
      default:
        return refuse();
    }
  });
}

// ---------------------------------------------- launch://terminal-run-ended

export type TerminalRunEnded = {
  target_id: string;
  kind: 'install' | 'open';
  /** The command's exit status; null when its terminal was closed before it ended. */
  status: number | null;
};

const RUN_KINDS = ['install', 'open'] as const;

export function validateTerminalRunEnded(raw: unknown): Result<TerminalRunEnded> {
  return guard(() => {
    const o = objWith(raw, ['target_id', 'kind', 'status']);
    return {
      target_id: identifier(requiredText(field(o, 'target_id'))),
      kind: required(field(o, 'kind'), member(RUN_KINDS)),
      status: nullable(field(o, 'status'), (v) => intIn(v, 0, 255)),
    };
  });
}

// ----------------------------------------------------- benchmark://progress

export type ActivityEntry = {
  kind: ActivityKind;
  detail: string | null;
  status: ActivityState;
  started_ms: number;
  updated_ms: number;
};

export type ActivityCounts = {
  analysis: number;
  reads: number;
  searches: number;
  edits: number;
  commands: number;
  tools: number;
};

export type BenchmarkProgress = {
  run_id: string;
  candidate_index: number;
  harness: BenchmarkHarness;
  model: string;
  phase: BenchmarkPhase;
  budget_elapsed_ms: number;
  changed_files: number;
  additions: number;
  deletions: number;
  diff_truncated: boolean;
  activity: {
    supported: boolean;
    last_kind: ActivityKind | null;
    last_activity_ms: number | null;
    entries: ActivityEntry[];
    counts: ActivityCounts;
  };
  result: BenchmarkResult | null;
};

const COUNTERS = ['analysis', 'reads', 'searches', 'edits', 'commands', 'tools'] as const;

function activityEntry(v: unknown): ActivityEntry {
  const o = objWith(v, ['kind', 'detail', 'status', 'started_ms', 'updated_ms']);
  const entry = {
    kind: required(field(o, 'kind'), member(ACTIVITY_KINDS)),
    detail: optional(field(o, 'detail'), (d) => nullable(d, requiredText)) ?? null,
    status: required(field(o, 'status'), member(ACTIVITY_STATES)),
    started_ms: required(field(o, 'started_ms'), count),
    updated_ms: required(field(o, 'updated_ms'), count),
  };
  ensure(entry.updated_ms >= entry.started_ms);
  return entry;
}

/**
 * A progress record, with missing optional members read as their empty
 * value, and the rules that tie its members together.
 */
export function validateBenchmarkProgress(raw: unknown): Result<BenchmarkProgress> {
  return guard(() => {
    const o = objWith(raw, [
      'run_id',
      'candidate_index',
      'harness',
      'model',
      'phase',
      'budget_elapsed_ms',
      'changed_files',
      'additions',
      'deletions',
      'diff_truncated',
      'activity',
      'result',
    ]);
    const a = objWith(required(field(o, 'activity'), obj), [
      'supported',
      'last_kind',
      'last_activity_ms',
      'entries',
      'counts',
    ]);
    const c: Obj = optional(field(a, 'counts'), (v) => objWith(v, COUNTERS)) ?? {};
    const counts = Object.fromEntries(COUNTERS.map((k) => [k, optional(field(c, k), count) ?? 0])) as ActivityCounts;
    const model = field(o, 'model');
    ensure(typeof model === 'string' && model.length >= 1 && model.length <= 256);
    const p: BenchmarkProgress = {
      run_id: matching(field(o, 'run_id'), /^[A-Za-z0-9_-]{1,64}$/),
      candidate_index: required(field(o, 'candidate_index'), (v) => intIn(v, 0, 5)),
      harness: required(field(o, 'harness'), member(BENCHMARK_HARNESSES)),
      model: model as string,
      phase: required(field(o, 'phase'), member(BENCHMARK_PHASES)),
      budget_elapsed_ms: optional(field(o, 'budget_elapsed_ms'), count) ?? 0,
      changed_files: optional(field(o, 'changed_files'), count) ?? 0,
      additions: optional(field(o, 'additions'), count) ?? 0,
      deletions: optional(field(o, 'deletions'), count) ?? 0,
      diff_truncated: optional(field(o, 'diff_truncated'), bool) ?? false,
      activity: {
        supported: required(field(a, 'supported'), bool),
        last_kind: optional(field(a, 'last_kind'), (v) => nullable(v, member(ACTIVITY_KINDS))) ?? null,
        last_activity_ms: optional(field(a, 'last_activity_ms'), (v) => nullable(v, count)) ?? null,
        entries: optional(field(a, 'entries'), (v) => array(v, 0, 5, activityEntry)) ?? [],
        counts,
      },
      result: optional(field(o, 'result'), (v) => nullable(v, benchmarkResult)) ?? null,
    };
    const act = p.activity;
    ensure((p.result !== null) === (p.phase === 'completed'));
    ensure(act.supported === (p.harness === 'claude' || p.harness === 'codex'));
    if (!act.supported) {
      ensure(act.last_kind === null && act.last_activity_ms === null && act.entries.length === 0);
      ensure(COUNTERS.every((k) => counts[k] === 0));
    }
    ensure((act.last_kind === null) === (act.last_activity_ms === null));
    ensure((act.last_kind === null) === (act.entries.length === 0));
    if (act.last_activity_ms !== null) ensure(act.entries.some((e) => e.updated_ms === act.last_activity_ms));
    if (p.phase === 'agent' || p.phase === 'completed') {
      ensure(act.last_activity_ms === null || act.last_activity_ms <= p.budget_elapsed_ms);
      ensure(act.entries.every((e) => e.updated_ms <= p.budget_elapsed_ms));
    }
    if (p.result !== null) {
      const r = p.result;
      ensure(
        r.harness === p.harness &&
          r.model === p.model &&
          r.changed_files === p.changed_files &&
          r.additions === p.additions &&
          r.deletions === p.deletions &&
          r.diff_truncated === p.diff_truncated,
      );
    }
    return p;
  });
}

// ------------------------------------------------- diagnostics chat stream

export type ChatDone = { model: 'deepseek-v4-flash'; remaining_today: number };

export const CHAT_MAX_DELTA_BYTES = 8192;

/**
 * Checks the chat stream's channel messages in arrival order. message()
 * returns the text of a valid delta to show at once, or undefined; after the
 * first invalid message every later one is ignored. finish() is called when
 * the command itself completed and yields the done record or the failure.
 */
export class ChatStreamCheck {
  private bytes = 0;
  private deltas = 0;
  private done: ChatDone | undefined;
  private failed = false;

  message(raw: unknown): string | undefined {
    if (this.failed) return undefined;
    const r = guard(() => this.check(raw));
    if (!r.ok) {
      this.failed = true;
      return undefined;
    }
    return r.value;
  }

  finish(): Result<ChatDone> {
    if (this.failed || this.done === undefined) return { ok: false, code: INVALID_PROTOCOL };
    return { ok: true, value: this.done };
  }

  private check(raw: unknown): string | undefined {
    const o = obj(raw);
    ensure(field(o, 'version') === 2 && typeof field(o, 'type') === 'string');
    ensure(this.done === undefined);
    switch (field(o, 'type')) {
      case 'delta': {
        const delta = field(objWith(o, ['version', 'type', 'delta']), 'delta');
        ensure(typeof delta === 'string' && delta !== '');
        this.bytes += new TextEncoder().encode(delta as string).length;
        ensure(this.bytes <= CHAT_MAX_DELTA_BYTES);
        this.deltas++;
        return delta as string;
      }
      case 'done': {
        const d = objWith(o, ['version', 'type', 'model', 'remaining_today']);
        ensure(this.deltas > 0);
        this.done = {
          model: exactly(field(d, 'model'), 'deepseek-v4-flash' as const),
          remaining_today: required(field(d, 'remaining_today'), (v) => intIn(v, 0, 20)),
        };
        return undefined;
      }
      default:
        return refuse();
    }
  }
}
