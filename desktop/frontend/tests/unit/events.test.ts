import { describe, expect, it } from 'vitest';
import { ChatStreamCheck, validateTerminalRunEnded } from '../../src/bridge/events';
import { validateAuthEvent, validateBenchmarkProgress } from '../../src/bridge/validators';
import { resultRow } from './fixtures';

const refused = { ok: false, code: 'invalid_protocol' };

describe('launch://terminal-run-ended', () => {
  it.each([
    [{ target_id: 'claude_code', kind: 'install', status: 6 }],
    [{ target_id: 'codex_cli', kind: 'open', status: 0 }],
    [{ target_id: 'aider', kind: 'open', status: null }],
    [{ target_id: 'aider', kind: 'install', status: 143 }],
  ])('delivers %j', (raw) => {
    expect(validateTerminalRunEnded(raw)).toEqual({ ok: true, value: raw });
  });

  it.each([
    ['no status', { target_id: 'aider', kind: 'open' }],
    ['a status as text', { target_id: 'aider', kind: 'open', status: '1' }],
    ['a status past 255', { target_id: 'aider', kind: 'open', status: 256 }],
    ['a negative status', { target_id: 'aider', kind: 'open', status: -1 }],
    ['another kind', { target_id: 'aider', kind: 'diagnose', status: 1 }],
    ['a target id that is no identifier', { target_id: 'Aider!', kind: 'open', status: 1 }],
    ['a key more', { target_id: 'aider', kind: 'open', status: 1, pid: 3 }],
  ])('refuses %s', (_name, raw) => {
    expect(validateTerminalRunEnded(raw)).toEqual(refused);
  });
});

describe('auth://event', () => {
  it.each([
    [
      { type: 'verification', verification_uri: 'https://app.example.com/device?x=1', user_code: ' ABCD-EFGH ' },
      { type: 'verification', verification_uri: 'https://app.example.com/device?x=1', user_code: 'ABCD-EFGH' },
    ],
    [
      { type: 'authorized', username: 'alice' },
      { type: 'authorized', username: 'alice' },
    ],
    [{ type: 'authorized' }, { type: 'authorized', username: undefined }],
    [
      { type: 'failed', error_code: 'cancelled' },
      { type: 'failed', error_code: 'cancelled' },
    ],
  ])('delivers %j', (raw, event) => {
    expect(validateAuthEvent(raw)).toEqual({ ok: true, value: event });
  });

  it.each([
    ['an error code with a capital', { type: 'failed', error_code: 'Denied' }],
    ['an error code with a hyphen', { type: 'failed', error_code: 'access-denied' }],
    ['a failed event without a code', { type: 'failed' }],
    ['an unknown type', { type: 'progress' }],
    ['no type', { username: 'alice' }],
    [
      'a verification link on http',
      { type: 'verification', verification_uri: 'http://app.example.com/d', user_code: 'A' },
    ],
    [
      'a verification link with user information',
      { type: 'verification', verification_uri: 'https://u@app.example.com/d', user_code: 'A' },
    ],
    ['a verification without a code', { type: 'verification', verification_uri: 'https://app.example.com/d' }],
    ['an extra key', { type: 'authorized', username: 'alice', token: 'secret' }],
    ['a username with a line feed', { type: 'authorized', username: 'a\nb' }],
    ['null', null],
    ['a string', 'authorized'],
  ])('refuses %s, to be delivered as a failed invalid_protocol step', (_name, raw) => {
    expect(validateAuthEvent(raw)).toEqual(refused);
  });
});

const counts = { analysis: 0, reads: 0, searches: 0, edits: 0, commands: 0, tools: 0 };
const agentRecord = {
  run_id: 'run-0f0e0d0c-0b0a-4909-a807-060504030201',
  candidate_index: 1,
  harness: 'claude',
  model: 'claude-sonnet-4-5',
  phase: 'agent',
  budget_elapsed_ms: 5000,
  changed_files: 1,
  additions: 3,
  deletions: 0,
  diff_truncated: false,
  activity: {
    supported: true,
    last_kind: 'edit',
    last_activity_ms: 4000,
    entries: [
      { kind: 'read', detail: 'src/a.ts', status: 'completed', started_ms: 1000, updated_ms: 2000 },
      { kind: 'edit', detail: null, status: 'running', started_ms: 3000, updated_ms: 4000 },
    ],
    counts: { ...counts, reads: 1, edits: 1 },
  },
  result: null,
};
const unsupportedRecord = {
  ...agentRecord,
  harness: 'aider',
  activity: { supported: false, last_kind: null, last_activity_ms: null, entries: [], counts },
};
const completedRecord = {
  ...agentRecord,
  harness: 'codex',
  model: resultRow.model,
  phase: 'completed',
  changed_files: resultRow.changed_files,
  additions: resultRow.additions,
  deletions: resultRow.deletions,
  result: resultRow,
};

const mutate = (base: object, change: (x: any) => void): unknown => {
  const c = JSON.parse(JSON.stringify(base));
  change(c);
  return c;
};

describe('benchmark://progress', () => {
  it.each([
    ['an agent record', agentRecord],
    ['an unsupported harness', unsupportedRecord],
    ['a completed record', completedRecord],
    [
      'a preparing record without activity yet',
      { ...unsupportedRecord, harness: 'codex', phase: 'preparing', activity: { supported: true } },
    ],
  ])('accepts %s', (_name, raw) => {
    expect(validateBenchmarkProgress(raw).ok).toBe(true);
  });

  it('reads missing members as their empty values', () => {
    const r = validateBenchmarkProgress({
      run_id: 'r1',
      candidate_index: 0,
      harness: 'goose',
      model: 'm',
      phase: 'preparing',
      activity: { supported: false },
    });
    expect(r).toEqual({
      ok: true,
      value: {
        run_id: 'r1',
        candidate_index: 0,
        harness: 'goose',
        model: 'm',
        phase: 'preparing',
        budget_elapsed_ms: 0,
        changed_files: 0,
        additions: 0,
        deletions: 0,
        diff_truncated: false,
        activity: { supported: false, last_kind: null, last_activity_ms: null, entries: [], counts },
        result: null,
      },
    });
  });

  it.each([
    ['phase agent with a result', (x: any) => (x.result = { ...resultRow, harness: 'claude', model: x.model })],
    ['phase completed without a result', (x: any) => (x.phase = 'completed')],
    ['claude reported unsupported', (x: any) => (x.activity = { supported: false, counts: x.activity.counts })],
    ['an unsupported harness reported supported', (x: any) => ((x.harness = 'aider'), (x.activity.supported = true))],
    [
      'an unsupported harness with counts',
      (x: any) => ((x.harness = 'aider'), (x.activity = { supported: false, counts: { reads: 1 } })),
    ],
    ['last_kind without last_activity_ms', (x: any) => (x.activity.last_activity_ms = null)],
    ['entries without last_kind', (x: any) => ((x.activity.last_kind = null), (x.activity.last_activity_ms = null))],
    ['last activity matching no entry', (x: any) => (x.activity.last_activity_ms = 3500)],
    ['activity after the elapsed budget', (x: any) => (x.budget_elapsed_ms = 3000)],
    ['an entry updated before it started', (x: any) => (x.activity.entries[0].updated_ms = 500)],
    ['6 entries', (x: any) => (x.activity.entries = Array(6).fill(x.activity.entries[1]))],
    ['an unknown activity kind', (x: any) => (x.activity.entries[0].kind = 'think')],
    ['an unknown counter', (x: any) => (x.activity.counts.thoughts = 1)],
    ['a candidate index of 6', (x: any) => (x.candidate_index = 6)],
    ['a run id with a slash', (x: any) => (x.run_id = 'run/1')],
    ['a run id of 65 characters', (x: any) => (x.run_id = 'r'.repeat(65))],
    ['an empty model', (x: any) => (x.model = '')],
    ['an unknown phase', (x: any) => (x.phase = 'grading')],
    ['no activity', (x: any) => delete x.activity],
  ])('refuses %s', (_name, change) => {
    expect(validateBenchmarkProgress(mutate(agentRecord, change)).ok).toBe(false);
  });

  it.each([
    ['another harness', (x: any) => (x.result.harness = 'claude')],
    ['another model', (x: any) => (x.result.model = 'gpt-5')],
    ['other changed files', (x: any) => (x.result.changed_files = 4)],
    ['other additions', (x: any) => (x.result.additions = 1)],
    ['other deletions', (x: any) => (x.result.deletions = 1)],
    ['another truncation flag', (x: any) => (x.result.diff_truncated = true)],
  ])('refuses a result with %s than its record', (_name, change) => {
    expect(validateBenchmarkProgress(mutate(completedRecord, change)).ok).toBe(false);
  });
});

describe('diagnostic chat stream', () => {
  const delta = (text: string) => ({ version: 2, type: 'delta', delta: text });
  const done = { version: 2, type: 'done', model: 'deepseek-v4-flash', remaining_today: 19 };

  const feed = (messages: unknown[]) => {
    const check = new ChatStreamCheck();
    const shown = messages.map((m) => check.message(m));
    return { shown, result: check.finish() };
  };

  it('passes deltas on and yields the done record', () => {
    expect(feed([delta('Hel'), delta('lo'), done])).toEqual({
      shown: ['Hel', 'lo', undefined],
      result: { ok: true, value: { model: 'deepseek-v4-flash', remaining_today: 19 } },
    });
  });

  it('fails a stream whose first message is done', () => {
    expect(feed([done, delta('x')]).result).toEqual({ ok: false, code: 'invalid_protocol' });
  });

  it('fails on the second of two deltas of 4,097 bytes and ignores the rest', () => {
    const big = 'é'.repeat(2048) + 'a'; // 4097 UTF-8 bytes
    const { shown, result } = feed([delta(big), delta(big), delta('x'), done]);
    expect(shown).toEqual([big, undefined, undefined, undefined]);
    expect(result.ok).toBe(false);
  });

  it('accepts deltas of exactly 8,192 bytes in all', () => {
    expect(feed([delta('a'.repeat(4096)), delta('b'.repeat(4096)), done]).result.ok).toBe(true);
  });

  it.each([
    ['an extra delta after done', [delta('a'), done, delta('b')]],
    ['a second done', [delta('a'), done, done]],
    ['no done', [delta('a')]],
    ['nothing', []],
    ['version 1', [{ ...delta('a'), version: 1 }, done]],
    ['an empty delta', [delta(''), delta('a'), done]],
    ['an unknown type', [delta('a'), { version: 2, type: 'usage' }, done]],
    ['another model', [delta('a'), { ...done, model: 'gpt-5' }]],
    ['remaining 21', [delta('a'), { ...done, remaining_today: 21 }]],
    ['remaining missing', [delta('a'), { version: 2, type: 'done', model: 'deepseek-v4-flash' }]],
    ['an extra key in a delta', [{ ...delta('a'), role: 'assistant' }, done]],
    ['a non-object message', ['a', done]],
  ])('fails with %s', (_name, messages) => {
    expect(feed(messages).result).toEqual({ ok: false, code: 'invalid_protocol' });
  });
});
